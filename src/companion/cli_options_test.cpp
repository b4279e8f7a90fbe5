// The CLI11 glue: arguments arrive in order in both option spellings, help
// and version go to standard output, and every mistake is a usage failure.
#include "cli_options.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

// Drives the option reading with argument lists held in memory and compares values, output and
// Failure messages with exact expectations. parse() reads over an App that has every option.
// makeChosenApp() builds one whose options depend on an OptionChoice, and readWith() reads a line
// either through parseChosenOptions or over one whole App, so that the two Readings can be
// compared. The number checks are tried apart, on a bare App with one option. An App writes
// through references into the caller's variables, so these must outlive it.
struct Parsed {
  std::string first;
  std::string second;
  std::string name;
  double number = 1.5;
};

// Parses `args` for a tool with two positionals, --name and --number.
bool parse(const std::vector<std::string>& args, Parsed& parsed, std::string& out) {
  CLI::App app("Does a thing.", "tool");
  // Must come before the options are added: CLI11 copies option_defaults() into an option when it
  // is made, so --number would otherwise show no "(default: 1.5)" in the help.
  setUpApp(app, OptionChoice(), "9.9", "Exit status: 0 done.");
  app.add_option("FIRST", parsed.first, "the first file")->required();
  app.add_option("SECOND", parsed.second, "the second file")->required();
  app.add_option("--name", parsed.name, "a name")->type_name("NAME");
  app.add_option("--number", parsed.number, "a number")->type_name("MS");
  Output text(&out);
  return parseCommandLine(app, args, text);
}

TEST(CliOptions, TakesArgumentsInOrderInBothSpellings) {
  const std::vector<std::vector<std::string>> spellings = {
      {"a", "--name", "n", "b", "--number", "2.25"},
      {"--name=n", "a", "--number=2.25", "b"},
      {"a", "b", "--number", "2.25", "--name", "n"},
  };
  for (const auto& args : spellings) {
    Parsed parsed;
    std::string out;
    EXPECT_TRUE(parse(args, parsed, out));
    EXPECT_EQ(parsed.first, "a");
    EXPECT_EQ(parsed.second, "b");
    EXPECT_EQ(parsed.name, "n");
    // 2.25 has an exact binary form, so comparing doubles for equality holds here.
    EXPECT_EQ(parsed.number, 2.25);
    EXPECT_EQ(out, "");
  }
}

TEST(CliOptions, HelpAndVersionGoToTheOutput) {
  Parsed parsed;
  std::string out;
  // SECOND is missing on purpose: the version is answered before CLI11 checks for required
  // arguments, so this is a finished run (false) and not a usage failure.
  EXPECT_FALSE(parse({"a", "--version"}, parsed, out));
  EXPECT_EQ(out, "tool 9.9\n");
  out.clear();
  EXPECT_FALSE(parse({"--help"}, parsed, out));
  // The descriptions start at column 22, as setUpApp sets it: "  --number MS" is 13 characters and
  // gets 9 spaces. A default is shown only when its text is not empty, so --name, bound to an
  // empty string, has none.
  EXPECT_EQ(out,
            "Usage: tool [OPTIONS] FIRST SECOND\n"
            "\n"
            "Does a thing.\n"
            "\n"
            "Positionals:\n"
            "  FIRST               the first file\n"
            "  SECOND              the second file\n"
            "\n"
            "Options:\n"
            "  --version           show the version and exit\n"
            "  -h,--help           show this help and exit\n"
            "  --name NAME         a name\n"
            "  --number MS         a number (default: 1.5)\n"
            "\n"
            "Exit status: 0 done.\n");
}

TEST(CliOptions, MistakesAreUsageFailures) {
  // The suggestions follow from the length of the name. "--nmae" has 6 characters, so a distance
  // below 6 / 6 + 1 = 2 is accepted, and the swapped letters count as one edit. "--numbr=2" is cut
  // at '=' first and lacks one letter. "--frob" has no option that near, and "-x" is under 4
  // characters, so nothing is suggested. The stray "c" does not look like an option, so CLI11's
  // own message stays.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"a"}, "SECOND is required"},
      {{"a", "b", "c"}, "The following argument was not expected: c"},
      {{"a", "b", "--frob"}, "unknown option --frob"},
      {{"--nmae", "n", "a", "b"}, "unknown option --nmae; did you mean --name?"},
      {{"a", "b", "--numbr=2"}, "unknown option --numbr; did you mean --number?"},
      {{"-x", "a", "b"}, "unknown option -x"},
      {{"a", "b", "--name"}, "--name: 1 required NAME missing"},
      {{"a", "b", "--number", "fast"}, "Could not convert: --number = fast"},
  };
  for (const auto& c : cases) {
    Parsed parsed;
    std::string out;
    try {
      parse(c.args, parsed, out);
      // Reached only when nothing was thrown; without it a mistake that is accepted would pass the
      // test unnoticed.
      ADD_FAILURE() << c.message << ": parsed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, c.message);
      EXPECT_EQ(failure.status, kUsageStatus);
    }
  }
}

// A tool whose options depend on each other, read through the choice of
// options that its arguments name.
struct Chosen {
  std::string first;
  std::string second;
  std::string name;
  double number = 1.5;
  bool loud = false;
  bool quiet = false;
  std::string tune;  // needs --loud
};

// Serves as the AppMaker of parseChosenOptions, which may call it a second time with a choice of
// every option. `defined` receives the names given to want(), in order, for the last App made.
std::unique_ptr<CLI::App> makeChosenApp(OptionChoice& chosen, Chosen& values,
                                        std::vector<std::string>& defined) {
  auto app = std::make_unique<CLI::App>("Does a thing.", "tool");
  setUpApp(*app, chosen, "9.9", "Exit status: 0 done.");
  // Starts afresh on each call, so that nothing a failed first reading stored is left for the
  // second one.
  values = Chosen{};
  defined.clear();
  app->add_option("FIRST", values.first, "the first file")->required();
  app->add_option("SECOND", values.second, "the second file");
  // Asks the choice once for each option and records the answer. The names must be spelled as in
  // add_option: the choice splits them at the comma, so either "-n" or "--name" on the command
  // line defines the option with both names.
  const auto want = [&](const char* names) {
    if (!chosen(names)) return false;
    defined.push_back(names);
    return true;
  };
  if (want("-n,--name")) app->add_option("-n,--name", values.name, "a name");
  if (want("--number")) {
    app->add_option("--number", values.number, "a number")->transform(decimalNumber(0, 10));
  }
  // Made before --quiet and --tune, which refer to it. The pointer is null when the command line
  // does not name --loud, a case that excludes() and needs() each handle in their own way.
  CLI::Option* loud = want("--loud") ? app->add_flag("--loud", values.loud, "loudly") : nullptr;
  if (want("--quiet")) {
    chosen.excludes(app->add_flag("--quiet", values.quiet, "quietly"), loud);
  }
  // With --loud left out, needs() marks the choice as lacking, so complete() is false and the line
  // is read again with every option, where CLI11 can word the missing --loud.
  if (want("--tune")) chosen.needs(app->add_option("--tune", values.tune, "a tune"), loud);
  return app;
}

// Everything a reading of the command line gives.
struct Reading {
  bool done = false;  // the help or the version was shown
  std::string failure;
  Chosen values;
  std::string out;
};

// Compares field by field; a field added to Chosen must be added to both ties, or a difference in
// it goes unseen.
bool operator==(const Chosen& a, const Chosen& b) {
  return std::tie(a.first, a.second, a.name, a.number, a.loud, a.quiet, a.tune) ==
         std::tie(b.first, b.second, b.name, b.number, b.loud, b.quiet, b.tune);
}

// Reads `args` by way of the choice when `chosen`, else over one App of every option. A Failure
// becomes text in the Reading, with `done` left false, so that refused lines can be compared like
// accepted ones.
Reading readWith(const std::vector<std::string>& args, bool chosen) {
  Reading reading;
  std::vector<std::string> defined;
  Output text(&reading.out);
  try {
    if (chosen) {
      reading.done = !parseChosenOptions(args, text, [&](OptionChoice& choice) {
        return makeChosenApp(choice, reading.values, defined);
      });
    } else {
      OptionChoice every;
      const std::unique_ptr<CLI::App> app = makeChosenApp(every, reading.values, defined);
      reading.done = !parseCommandLine(*app, args, text);
    }
  } catch (const Failure& failure) {
    reading.failure = failure.message;
  }
  return reading;
}

// The help's and the version's set-up belongs to the App of every option,
// which is the one that answers -h, --version and every mistake; a run that
// names neither reads its command line without them.
TEST(OptionChoice, SetsUpTheHelpAndTheVersionOnlyForEveryOption) {
  // Only "-h" or "--help" among the arguments turns a choice into every option. For the others
  // setUpApp returns at once, which leaves the App without a version flag and with an empty
  // footer.
  const struct {
    const char* name;
    OptionChoice choice;
    bool full;
  } cases[] = {
      {"every option", OptionChoice(), true},
      {"files only", OptionChoice(std::vector<std::string>{"a", "b"}), false},
      {"an option", OptionChoice(std::vector<std::string>{"a", "--loud"}), false},
      {"the help named", OptionChoice(std::vector<std::string>{"a", "-h"}), true},
  };
  for (const auto& c : cases) {
    CLI::App app("Does a thing.", "tool");
    setUpApp(app, c.choice, "9.9", "Exit status: 0 done.");
    EXPECT_EQ(app.get_option_no_throw("--version") != nullptr, c.full) << c.name;
    EXPECT_EQ(app.get_footer(), c.full ? "Exit status: 0 done." : "") << c.name;
  }
}

TEST(OptionChoice, DefinesTheOptionsThatTheArgumentsName) {
  // `defined` lists what makeChosenApp added, `complete` whether that is enough. "-nN" is cut to
  // "-n" and "--number=2" at its '='; "--" ends the search, and a lone "-" is too short to name an
  // option. "--nmae", "-5" and "--version" are noted as names but match no option asked for, so
  // the choice stays incomplete.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> defined;
    bool complete;
  } cases[] = {
      {{"a", "b"}, {}, true},
      {{"a", "--name", "n", "b"}, {"-n,--name"}, true},
      {{"-nN", "a"}, {"-n,--name"}, true},
      {{"--number=2", "a", "--loud"}, {"--number", "--loud"}, true},
      {{"a", "--", "--number"}, {}, true},
      {{"-", "b"}, {}, true},
      {{"a", "--tune", "x"}, {"--tune"}, false},  // without the --loud it needs
      {{"a", "--loud", "--tune", "x"}, {"--loud", "--tune"}, true},
      {{"a", "--quiet"}, {"--quiet"}, true},  // nothing to exclude
      {{"a", "--nmae", "n"}, {}, false},      // not an option of the tool
      {{"a", "-5"}, {}, false},               // perhaps a value
      {{"a", "--version"}, {}, false},        // the version flag is the app's own
      {{"a", "--help"}, {"-n,--name", "--number", "--loud", "--quiet", "--tune"}, true},
      {{"-h"}, {"-n,--name", "--number", "--loud", "--quiet", "--tune"}, true},
  };
  for (const auto& c : cases) {
    OptionChoice choice(c.args);
    Chosen values;
    std::vector<std::string> defined;
    // The App itself is dropped; the call is made for its effect on `choice`, since complete() can
    // only judge the names after each option has been asked for.
    makeChosenApp(choice, values, defined);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(defined, c.defined) << line;
    EXPECT_EQ(choice.complete(), c.complete) << line;
  }
}

TEST(OptionChoice, ReadsEveryCommandLineAsEveryOptionWould) {
  // Each read once through the choice and once with every option defined:
  // the values, the help, the version and every message are the same.
  const std::vector<std::vector<std::string>> lines = {
      {"a", "b"},
      {"a"},
      {},
      {"a", "b", "c"},
      {"a", "--name", "n", "b", "--number", "2.25"},
      {"--name=n", "a", "--number=2.25", "b"},
      {"-nN", "a"},
      {"a", "--number", "11"},
      {"a", "--number", "fast"},
      {"a", "--name"},
      {"a", "--tune", "x"},
      {"a", "--loud", "--tune", "x"},
      {"a", "--loud", "--quiet"},
      {"a", "--quiet"},
      {"a", "--nmae", "n"},
      {"a", "-5"},
      {"a", "--", "--number"},
      {"a", "--version"},
      {"a", "--help"},
      {"--tune", "--loud", "a"},
  };
  for (const auto& args : lines) {
    const Reading chosen = readWith(args, true);
    const Reading every = readWith(args, false);
    const std::string line = ::testing::PrintToString(args);
    EXPECT_EQ(chosen.done, every.done) << line;
    EXPECT_EQ(chosen.failure, every.failure) << line;
    EXPECT_EQ(chosen.out, every.out) << line;
    // A refused line gives a tool no values to use, so there only the messages have to agree.
    if (every.failure.empty()) {
      EXPECT_TRUE(chosen.values == every.values) << line;
    }
  }
  // The lines whose outcome shows that the comparison reached each path.
  EXPECT_EQ(readWith({"a", "--tune", "x"}, true).failure, "--tune requires --loud");
  // The exclusion is declared on --quiet, but CLI11 records it on both options and reports the one
  // defined first, hence --loud at the head of the message.
  EXPECT_EQ(readWith({"a", "--loud", "--quiet"}, true).failure, "--loud excludes --quiet");
  EXPECT_EQ(readWith({"a", "--nmae", "n"}, true).failure,
            "unknown option --nmae; did you mean --name?");
  EXPECT_EQ(readWith({"a", "--version"}, true).out, "tool 9.9\n");
  // All three names are defined and --loud is there for --tune, so the smaller set reads this line
  // by itself.
  EXPECT_EQ(readWith({"a", "--loud", "--tune", "x", "-nN"}, true).values.tune, "x");
}

// What an option's number check makes of a text: the value that the
// option then holds, or the message of the refusal.
struct NumberCase {
  std::string text;
  std::string outcome;
};

// Gives the text that --rate ends up with, or CLI11's message, which puts "--rate: " before the
// validator's words.
std::string wholeOutcome(const std::string& text) {
  CLI::App app("Does a thing.", "tool");
  unsigned rate = 44100;
  app.add_option("--rate", rate, "a rate")->transform(wholeNumber(8000, 192000, "Hz"));
  // Back to front, as CLI11 takes arguments from the end of the vector: this is "--rate TEXT".
  std::vector<std::string> args{text, "--rate"};
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  return std::to_string(rate);
}

std::string decimalOutcome(const std::string& text, double highest) {
  CLI::App app("Does a thing.", "tool");
  double ms = 1.5;
  app.add_option("--ms", ms, "a time")->transform(decimalNumber(0, highest, "ms"));
  std::vector<std::string> args{text, "--ms"};
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  std::ostringstream shown;
  shown << ms;
  return shown.str();
}

TEST(CliNumbers, WholeNumbersAreDecimalOnly) {
  const std::string need = "--rate: a whole number of Hz from 8000 to 192000 is needed, not ";
  const std::string decimal = ": numbers are written in decimal";
  // "020000" loses its leading zero before CLI11 converts it, so it cannot be read as octal.
  // "44100." is refused for its point alone, though its value is whole. The number of 23 digits
  // overflows long long, and from_chars reports that as an error, so it gets the same refusal as
  // one out of range.
  const NumberCase cases[] = {
      {"44100", "44100"},
      {"020000", "20000"},  // not octal 8192
      {"0000008000", "8000"},
      {"192000", "192000"},
      {"7999", need + "7999"},
      {"192001", need + "192001"},
      {"-44100", need + "-44100"},
      {"0x4E20", need + "0x4E20" + decimal},
      {"0b101", need + "0b101" + decimal},
      {"22050.5", need + "22050.5"},
      {"44100.", need + "44100."},
      {"4.41e4", need + "4.41e4"},
      {"fast", need + "fast"},
      {"99999999999999999999999", need + "99999999999999999999999"},
      {" 44100", need + " 44100"},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(wholeOutcome(c.text), c.outcome) << c.text;
}

TEST(CliNumbers, DecimalNumbersHaveNoOtherBaseAndStayInRange) {
  const std::string need = "--ms: a number of ms from 0 to 10 is needed, not ";
  // "nan", "inf" and "1e1" are forms that from_chars would accept, the last even within the range;
  // decimalText refuses them first because they hold letters. ".5" needs no digit before its
  // point, but "." has no digit at all. For the empty text the message ends after "not ", so it
  // equals `need`.
  const NumberCase bounded[] = {
      {"2.5", "2.5"},
      {"02.50", "2.5"},
      {".5", "0.5"},
      {"10", "10"},
      {"0", "0"},
      {"10.5", need + "10.5"},
      {"-1", need + "-1"},
      {"nan", need + "nan"},
      {"inf", need + "inf"},
      {"1e1", need + "1e1"},
      {"0x1p3", need + "0x1p3: numbers are written in decimal"},
      {"1.2.3", need + "1.2.3"},
      {".", need + "."},
      {"", need},
  };
  for (const NumberCase& c : bounded) EXPECT_EQ(decimalOutcome(c.text, 10), c.outcome) << c.text;
  const double unbounded = std::numeric_limits<double>::infinity();
  // The stream in decimalOutcome prints six significant digits, so 12345.25 is shown as 12345.2;
  // the rounding is in the display, not in the option's value.
  EXPECT_EQ(decimalOutcome("12345.25", unbounded), "12345.2");
  // With no upper limit the range reads "0 or more" and is joined by a comma, where a range that
  // starts with "from" follows after a space.
  EXPECT_EQ(decimalOutcome("-0.5", unbounded),
            "--ms: a number of ms, 0 or more is needed, not -0.5");
}

}  // namespace
}  // namespace notepack::cli
