// The CLI11 glue: arguments arrive in order in both option spellings, help
// and version go to standard output, and every mistake is a usage failure.
#include "cli_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

struct Parsed {
  std::string first;
  std::string second;
  std::string name;
  double number = 1.5;
};

// Parses `args` for a tool with two positionals, --name and --number.
bool parse(const std::vector<std::string>& args, Parsed& parsed, std::string& out) {
  CLI::App app("Does a thing.", "tool");
  setUpApp(app, "9.9", "Exit status: 0 done.");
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
    EXPECT_EQ(parsed.number, 2.25);
    EXPECT_EQ(out, "");
  }
}

TEST(CliOptions, HelpAndVersionGoToTheOutput) {
  Parsed parsed;
  std::string out;
  EXPECT_FALSE(parse({"a", "--version"}, parsed, out));
  EXPECT_EQ(out, "tool 9.9\n");
  out.clear();
  EXPECT_FALSE(parse({"--help"}, parsed, out));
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
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"a"}, "SECOND is required"},
      {{"a", "b", "c"}, "The following argument was not expected: c"},
      {{"a", "b", "--frob"}, "The following argument was not expected: --frob"},
      {{"a", "b", "--name"}, "--name: 1 required NAME missing"},
      {{"a", "b", "--number", "fast"}, "Could not convert: --number = fast"},
  };
  for (const auto& c : cases) {
    Parsed parsed;
    std::string out;
    try {
      parse(c.args, parsed, out);
      ADD_FAILURE() << c.message << ": parsed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, c.message);
      EXPECT_EQ(failure.status, kUsageStatus);
    }
  }
}

}  // namespace
}  // namespace notepack::cli
