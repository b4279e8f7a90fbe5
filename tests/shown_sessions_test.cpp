// The terminal sessions that the documents show, run as a user would run
// them: every command of a section is run in order in one folder that holds
// the section's song, with the built tools first on the PATH, and what it
// prints (standard output and standard error together, as a terminal shows
// them) is compared with the lines shown, a line "..." standing for lines
// left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_links.hpp"
#include "process.hpp"
#include "real_clients.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// A command of a shown terminal session and the lines it printed.
struct Transcript {
  std::string command;
  std::vector<std::string> shown;
};

// The terminal sessions of a section: fenced blocks without a language
// whose lines starting "$ " are commands, each followed by what it printed.
std::vector<Transcript> transcriptsIn(const std::vector<std::string>& lines) {
  std::vector<Transcript> transcripts;
  bool inFence = false;
  bool isSession = false;
  for (const std::string& line : lines) {
    if (line.starts_with("```")) {
      isSession = !inFence && line == "```";
      inFence = !inFence;
      continue;
    }
    if (!inFence || !isSession) continue;
    if (line.starts_with("$ ")) {
      transcripts.push_back({line.substr(2), {}});
    } else if (!transcripts.empty()) {
      transcripts.back().shown.push_back(line);
    }
  }
  return transcripts;
}

// Whether `printed` is `shown` where each "..." line of `shown` stands for
// any run of lines (none too); without one the two are equal.
bool matchesWithElision(const std::vector<std::string>& shown,
                        const std::vector<std::string>& printed) {
  std::vector<std::vector<std::string>> pieces(1);
  for (const std::string& line : shown) {
    if (line == "...") {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(line);
    }
  }
  const auto fitsAt = [&](const std::vector<std::string>& piece, std::size_t at) {
    return at + piece.size() <= printed.size() &&
           std::equal(piece.begin(), piece.end(),
                      printed.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (pieces.size() == 1) return printed == shown;
  if (!fitsAt(pieces.front(), 0)) return false;
  std::size_t at = pieces.front().size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    while (!fitsAt(pieces[i], at)) {
      if (++at > printed.size()) return false;
    }
    at += pieces[i].size();
  }
  const std::vector<std::string>& last = pieces.back();
  return printed.size() >= at + last.size() && fitsAt(last, printed.size() - last.size());
}

struct ElisionCase {
  std::string name;
  std::vector<std::string> shown;
  std::vector<std::string> printed;
  bool matches;
};

void PrintTo(const ElisionCase& c, std::ostream* os) {
  *os << c.name;
}

class Elision : public ::testing::TestWithParam<ElisionCase> {};

TEST_P(Elision, StandsForLinesLeftOutAndNothingElse) {
  EXPECT_EQ(matchesWithElision(GetParam().shown, GetParam().printed), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Elision,
    ::testing::Values(
        ElisionCase{"equal", {"a", "b"}, {"a", "b"}, true},
        ElisionCase{"a_line_more_without_elision", {"a", "b"}, {"a", "b", "c"}, false},
        ElisionCase{"middle_left_out", {"a", "...", "d"}, {"a", "b", "c", "d"}, true},
        ElisionCase{"nothing_left_out", {"a", "...", "b"}, {"a", "b"}, true},
        ElisionCase{"end_left_out", {"a", "..."}, {"a", "b"}, true},
        ElisionCase{"start_left_out", {"...", "c"}, {"a", "b", "c"}, true},
        ElisionCase{"two_elisions", {"a", "...", "c", "...", "e"}, {"a", "b", "c", "d", "e"}, true},
        ElisionCase{
            "pieces_out_of_order", {"a", "...", "d", "...", "c"}, {"a", "c", "d", "e"}, false},
        ElisionCase{"a_shown_line_missing", {"a", "...", "x", "...", "e"}, {"a", "b", "e"}, false},
        ElisionCase{"first_line_differs", {"z", "...", "c"}, {"a", "b", "c"}, false},
        ElisionCase{"last_line_differs", {"a", "...", "z"}, {"a", "b", "c"}, false},
        ElisionCase{"pieces_overlapping", {"a", "b", "...", "b", "c"}, {"a", "b", "c"}, false}),
    [](const ::testing::TestParamInfo<ElisionCase>& info) { return info.param.name; });

// A section of a document whose sessions run on one real client's song.
struct SessionsCase {
  std::string name;
  std::string document;            // relative to the repository's root
  std::string heading;             // the section's heading line
  std::string song;                // the fixture its MIDI file is made from
  std::vector<std::string> tools;  // the first word of each command, in order
  bool allSucceed;                 // every command ends with status 0
};

void PrintTo(const SessionsCase& c, std::ostream* os) {
  *os << c.name;
}

class ShownSessions : public ::testing::TestWithParam<SessionsCase> {};

TEST_P(ShownSessions, PrintWhatTheDocumentShows) {
  const SessionsCase& c = GetParam();
  const RealClientSong song = realClientSong(c.song);
  if (const std::string missing = missingClient(song); !missing.empty()) GTEST_SKIP() << missing;
  const fs::path document = fs::path(NOTEPACK_DOCS).parent_path() / c.document;
  const std::vector<Transcript> transcripts =
      transcriptsIn(sectionLines(readFile(document), c.heading));
  // The sessions looked for are the ones there, so none is passed over.
  std::vector<std::string> tools;
  for (const Transcript& t : transcripts) tools.push_back(t.command.substr(0, t.command.find(' ')));
  EXPECT_EQ(tools, c.tools);

  TempDir dir;
  makeClientMidi(dir, song);
  const std::string toolsDir = fs::path(NOTEPACK_BINARY).parent_path().string();
  for (const Transcript& t : transcripts) {
    const ProcessResult result =
        runProcess("/bin/sh", {"-c", "PATH='" + toolsDir + "':\"$PATH\"; exec 2>&1; " + t.command},
                   dir.path());
    if (c.allSucceed) {
      EXPECT_EQ(result.status, 0) << t.command;
    }
    std::string shown;
    for (const std::string& line : t.shown) shown += line + "\n";
    EXPECT_TRUE(matchesWithElision(t.shown, linesOf(result.out)))
        << "$ " << t.command << "\nprinted:\n"
        << result.out << "shown in " << c.document << ":\n"
        << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ShownSessions,
    ::testing::Values(SessionsCase{"readme_tour",
                                   "README.md",
                                   "## A song through the chain",
                                   "night_market.mma",
                                   {"midiprep", "midiprep", "notepack", "sngdump", "sngdump",
                                    "sngdump"},
                                   true},
                      SessionsCase{"midiprep_refusal",
                                   "docs/midiprep.md",
                                   "## More than 7 notes at once: refused unless fitted",
                                   "night_market.mma",
                                   {"midiprep"},
                                   false},
                      SessionsCase{"midiprep_info_and_selection",
                                   "docs/midiprep.md",
                                   "## Songs with more than 7 notes at once",
                                   "night_market.mma",
                                   {"midiprep", "midiprep", "midiprep", "midiprep"},
                                   false},
                      SessionsCase{"midiprep_fit",
                                   "docs/midiprep.md",
                                   "## Fitting into the driver's voices: `--fit`",
                                   "night_market.mma",
                                   {"midiprep", "head"},
                                   true}),
    [](const ::testing::TestParamInfo<SessionsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace notepack::testing
