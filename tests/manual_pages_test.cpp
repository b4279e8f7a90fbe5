// The companions' options are told alike in every place a user reads them:
// the tool's --help, its manual page (the options it describes and its
// synopsis) and the command line at the head of its guide. An option added
// to the tool and left out of one of them, or one still told after it is
// gone, is found here.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "markdown_links.hpp"
#include "process.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

using Options = std::set<std::string>;

// Every long option named in `text`, written as `prefix` then letters and
// dashes ("--svg", or "\-\-svg" in a manual page's source).
Options optionsIn(const std::string& text, const std::string& dash) {
  Options options;
  const std::regex option(dash + dash + "([a-z](?:[a-z]|" + dash + ")*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert("--" + std::regex_replace((*it)[1].str(), std::regex(dash), "-"));
  }
  return options;
}

const std::string kManDash = R"(\\-)";

// The options that --help lists: the first word of each line that begins
// with one (the lines that go on describing it are indented further).
Options helpOptions(const std::string& help) {
  std::string firstWords;
  for (const std::string& line : linesOf(help)) {
    if (line.starts_with("  --") || line.starts_with("  -h,--")) {
      firstWords += line.substr(0, line.find(' ', 2)) + "\n";
    }
  }
  return optionsIn(firstWords, "-");
}

// The options that a manual page describes: the tag line after each .TP of
// its OPTIONS section.
Options manualOptions(const std::string& page) {
  std::string tags;
  bool inOptions = false;
  const std::vector<std::string> lines = linesOf(page);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) inOptions = lines[i] == ".SH OPTIONS";
    if (inOptions && lines[i] == ".TP" && i + 1 < lines.size()) tags += lines[i + 1] + "\n";
  }
  return optionsIn(tags, kManDash);
}

// The options of a manual page's synopsis.
Options synopsisOptions(const std::string& page) {
  std::string synopsis;
  bool inSynopsis = false;
  for (const std::string& line : linesOf(page)) {
    if (line.starts_with(".SH")) inSynopsis = line == ".SH SYNOPSIS";
    if (inSynopsis) synopsis += line + "\n";
  }
  return optionsIn(synopsis, kManDash);
}

// The options of the command line that heads a guide: its first fenced
// block under "## Command line".
Options guideOptions(const std::string& guide) {
  std::string block;
  int fences = 0;
  for (const std::string& line : sectionLines(guide, "## Command line")) {
    if (line.starts_with("```")) ++fences;
    if (fences == 1) block += line + "\n";
  }
  return optionsIn(block, "-");
}

TEST(OptionsIn, ReadsPlainAndManualPageDashes) {
  EXPECT_EQ(optionsIn("use --svg OUT or --max-minutes=5, not -x or ---", "-"),
            (Options{"--svg", "--max-minutes"}));
  EXPECT_EQ(optionsIn(R"(.BI \-\-row\-seconds " S" and \-h)", kManDash),
            (Options{"--row-seconds"}));
}

struct ToolCase {
  std::string tool;
  std::string binary;
};

void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.tool;
}

class ToldOptions : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToldOptions, AreTheSameInHelpManualPageAndGuide) {
  const ToolCase& c = GetParam();
  TempDir dir;
  const ProcessResult help = runProcess(c.binary, {"--help"}, dir.path());
  ASSERT_EQ(help.status, 0) << help.err;
  const Options told = helpOptions(help.out);
  // The help lists more than the two options every tool has.
  EXPECT_GT(told.size(), 2u);
  EXPECT_TRUE(told.contains("--help") && told.contains("--version"));

  const fs::path root = fs::path(NOTEPACK_DOCS).parent_path();
  const std::string page = readFile(root / "man" / (c.tool + ".1"));
  EXPECT_EQ(manualOptions(page), told) << "the options described in man/" << c.tool << ".1";
  EXPECT_EQ(synopsisOptions(page), told) << "the synopsis of man/" << c.tool << ".1";
  EXPECT_EQ(guideOptions(readFile(root / "docs" / (c.tool + ".md"))), told)
      << "the command line of docs/" << c.tool << ".md";
}

INSTANTIATE_TEST_SUITE_P(Companions, ToldOptions,
                         ::testing::Values(ToolCase{"sngdump", SNGDUMP_BINARY},
                                           ToolCase{"midiprep", MIDIPREP_BINARY}),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                           return info.param.tool;
                         });

}  // namespace
}  // namespace notepack::testing
