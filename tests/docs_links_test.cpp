// The repository's documents lead where they say: every relative link and
// image of every Markdown file names a file that exists, and every #anchor
// a heading of its document. The reader of links is tested first on small
// texts, so that a document found clean is clean and not misread.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "markdown_links.hpp"
#include "process.hpp"

namespace notepack::testing {

// Tests the Markdown link reader on small texts and directories, then turns it on the repository's
// own documents. The checks build on each other: linksIn finds targets with their lines, anchorsIn
// and headingAnchor give the names a target may end in, brokenLinks reports what leads nowhere,
// and markdownFiles picks the documents. The PrintTo functions let googletest show a link or a
// case's name in a failure instead of raw bytes.
void PrintTo(const MarkdownLink& link, std::ostream* os) {
  *os << link.line << ": " << link.target;
}

namespace {

// name becomes part of the test's name, so it may hold only letters, digits and underscores.
// anchor is written without its #.
struct AnchorCase {
  std::string name;
  std::string heading;
  std::string anchor;
};

void PrintTo(const AnchorCase& c, std::ostream* os) {
  *os << c.name;
}

class HeadingAnchor : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(HeadingAnchor, IsTheOneAHostedPageGives) {
  EXPECT_EQ(headingAnchor(GetParam().heading), GetParam().anchor);
}

// Punctuation goes, spaces become hyphens and existing hyphens stay: the space before `--wav` and
// its own two hyphens give the three in song---wav.
INSTANTIATE_TEST_SUITE_P(
    Headings, HeadingAnchor,
    ::testing::Values(
        AnchorCase{"words", "Quick start", "quick-start"},
        AnchorCase{"code_and_colon", "Hearing the song: `--wav`", "hearing-the-song---wav"},
        AnchorCase{"apostrophe", "The companions' outputs", "the-companions-outputs"},
        AnchorCase{"hyphen_and_underscore", "Start-up of file_replacement",
                   "start-up-of-file_replacement"},
        AnchorCase{"parentheses_and_digits", "Exit status (0 to 3)", "exit-status-0-to-3"},
        AnchorCase{"other_scripts_kept", "Délai en µs", "délai-en-µs"}),
    [](const ::testing::TestParamInfo<AnchorCase>& info) { return info.param.name; });

// Each expected link is the line it is reported on, counted from 1, and its bare target, in the
// order in which the reader gives them.
struct LinksCase {
  std::string name;
  std::string text;
  std::vector<MarkdownLink> links;
};

void PrintTo(const LinksCase& c, std::ostream* os) {
  *os << c.name;
}

class LinksIn : public ::testing::TestWithParam<LinksCase> {};

TEST_P(LinksIn, FindsEveryTargetAndOnlyThose) {
  EXPECT_EQ(linksIn(GetParam().text), GetParam().links);
}

// The line is where the target stands: 3 for a reference defined on the third line though used on
// the first, and 2 for a link whose text began a line earlier. An image inside a link comes before
// the link around it.
INSTANTIATE_TEST_SUITE_P(
    Texts, LinksIn,
    ::testing::Values(
        LinksCase{"link_and_image_on_one_line",
                  "See [the guide](docs/a.md#top) and ![a picture](b.svg).\n",
                  {{1, "docs/a.md#top"}, {1, "b.svg"}}},
        LinksCase{"title_and_angle_brackets",
                  "[one](c.md \"a title\")\n[two](<d e.md>)\n",
                  {{1, "c.md"}, {2, "d e.md"}}},
        LinksCase{"image_inside_a_link",
                  "[![alt](img.svg)](page.md)\n",
                  {{1, "img.svg"}, {1, "page.md"}}},
        LinksCase{"parentheses_in_the_text_and_the_target",
                  "[notepack(1)](man/notepack.1) and [f](a_(b).md)\n",
                  {{1, "man/notepack.1"}, {1, "a_(b).md"}}},
        LinksCase{"reference_definition",
                  "Text [x][ref].\n\n[ref]: docs/ref.md#part\n",
                  {{3, "docs/ref.md#part"}}},
        LinksCase{"code_span_and_fence_hold_no_links",
                  "`[a](no.md)` and ``[b](`no`.md)``\n```\n[c](no.md)\n```\n[d](yes.md)\n",
                  {{5, "yes.md"}}},
        LinksCase{"link_text_over_two_lines", "[a long\nname](e.md) here\n", {{2, "e.md"}}}),
    [](const ::testing::TestParamInfo<LinksCase>& info) { return info.param.name; });

// The second Part becomes part-1 although its level differs. The closing ## is dropped, and a #
// without a space, seven of them or an indent of four spaces makes no heading.
TEST(AnchorsIn, TakesHeadingsOutsideFencesAndNumbersRepeats) {
  const std::string text =
      "# Title\n\n## Part ##\n\ntext\n\n### Part\n\n```\n# not a heading\n```\n"
      "#also not\n####### seven\n    # code\n";
  EXPECT_EQ(anchorsIn(text), (std::set<std::string>{"title", "part", "part-1"}));
}

// The deeper heading Inner stays inside One, and so does the ## line in the fence; Two ends at #
// Next, which is of a higher level. Blank lines before the next heading are kept.
TEST(SectionLines, RunToTheNextHeadingOfTheirLevelOrAbove) {
  const std::string text =
      "# Guide\n\n## One\n\ntext\n\n### Inner\n\n```\n## in a fence\n```\nmore\n\n"
      "## Two\n\nlast\n# Next\n";
  EXPECT_EQ(sectionLines(text, "## One"),
            (std::vector<std::string>{"## One", "", "text", "", "### Inner", "", "```",
                                      "## in a fence", "```", "more", ""}));
  EXPECT_EQ(sectionLines(text, "## Two"), (std::vector<std::string>{"## Two", "", "last"}));
  EXPECT_EQ(sectionLines(text, "### Inner"),
            (std::vector<std::string>{"### Inner", "", "```", "## in a fence", "```", "more", ""}));
  // A heading that does not occur gives an empty list.
  EXPECT_EQ(sectionLines(text, "## Three"), std::vector<std::string>{});
}

// The good links stand beside the broken ones, so a false report fails the test as surely as a
// missed one.
TEST(BrokenLinks, NamesEveryMissingFileAndHeading) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "docs");
  writeFile(dir.path() / "docs" / "guide.md", "# Guide\n\n## The end\n");
  writeFile(dir.path() / "docs" / "picture.svg", "<svg/>");
  writeFile(dir.path() / "README.md",
            "# Read me\n\n"
            "[ok](docs/guide.md) [ok](docs/guide.md#the-end) ![ok](docs/picture.svg)\n"
            "[here](#read-me) [web](https://example.org/x.md) [mail](mailto:a@b.c)\n"
            "[gone](docs/gone.md) [no heading](docs/guide.md#the-start)\n"
            "![gone](docs/gone.svg) [own](#nowhere) [svg anchors unchecked](docs/picture.svg#x)\n"
            "[empty]()\n");
  const std::vector<std::string> expected = {
      "README.md:5: docs/gone.md: no such file",
      "README.md:5: docs/guide.md#the-start: no heading for #the-start",
      "README.md:6: docs/gone.svg: no such file",
      "README.md:6: #nowhere: no heading for #nowhere",
      "README.md:7: : no such file",
  };
  EXPECT_EQ(brokenLinks(dir.path() / "README.md", "README.md"), expected);
}

TEST(MarkdownFiles, LeaveOutHiddenAndBuildDirectories) {
  TempDir dir;
  for (const char* sub : {"docs", ".git", "build", "tests/fixtures"}) {
    std::filesystem::create_directories(dir.path() / sub);
  }
  // CMake leaves this file at the top of a build tree, so build looks like a real one here.
  writeFile(dir.path() / "build" / "CMakeCache.txt", "");
  for (const char* file :
       {"README.md", "docs/a.md", ".git/b.md", "build/c.md", "tests/fixtures/d.md", "docs/e.txt"}) {
    writeFile(dir.path() / file, "text\n");
  }
  // Paths are relative to the directory searched. They are compared as a list, so the order counts
  // too.
  const std::vector<std::filesystem::path> expected = {"README.md", "docs/a.md",
                                                       "tests/fixtures/d.md"};
  EXPECT_EQ(markdownFiles(dir.path()), expected);
}

TEST(RepositoryDocuments, EveryLinkLeadsToAFileAndHeading) {
  const std::filesystem::path root = NOTEPACK_SOURCE_DIR;
  const std::vector<std::filesystem::path> files = markdownFiles(root);
  // The documents that the README leads to are among those checked.
  const std::set<std::filesystem::path> found(files.begin(), files.end());
  // Guards the check below, which would pass with nothing examined if markdownFiles came back
  // empty or missed one of these.
  for (const char* document :
       {"README.md", "CONTRIBUTING.md", "docs/notepack.md", "docs/midiprep.md", "docs/sngdump.md",
        "docs/game-build.md", "docs/hostile-input.md", "docs/performance.md"}) {
    EXPECT_TRUE(found.contains(document)) << document;
  }
  std::vector<std::string> broken;
  // Faults of all files are collected before the comparison, so that one failure shows every
  // broken link and not just those of the first file.
  for (const std::filesystem::path& file : files) {
    for (std::string& fault : brokenLinks(root / file, file)) broken.push_back(std::move(fault));
  }
  EXPECT_EQ(broken, std::vector<std::string>{});
}

}  // namespace
}  // namespace notepack::testing
