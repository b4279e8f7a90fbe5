// Which existing files midiprep takes as its own: the mark is looked for
// where chunks start, never in the bytes of a track.
#include "own_files.hpp"

#include <gtest/gtest.h>

#include <string>

#include "midi_build.hpp"
#include "process.hpp"
#include "smf.hpp"
#include "tool_cli.hpp"

namespace notepack::midiprep {
namespace {

using namespace notepack::testing;  // the builders

TEST(OwnFiles, KnowsItsFilesByTheMarkWhereAChunkStarts) {
  const Bytes notes = join({noteOn(0, 60), noteOff(96, 60), endOfTrack()});
  // The mark's bytes as the text of a meta event, inside the track.
  const Bytes markInText = meta(0, kMetaText, preparedMark());
  const struct {
    const char* name;
    std::string bytes;
    OwnKind kind;
    bool own;
  } cases[] = {
      {"midiprep's file", asText(prepared0(96, {notes})), OwnKind::kMidiFile, true},
      {"the mark after another chunk",
       asText(join({header(0, 1, 96), track(notes), Bytes{'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 7},
                    preparedMark()})),
       OwnKind::kMidiFile, true},
      {"an empty file", "", OwnKind::kMidiFile, true},
      {"a sequencer's file", asText(smf0(96, {notes})), OwnKind::kMidiFile, false},
      {"the mark inside the track", asText(smf0(96, {markInText, notes})), OwnKind::kMidiFile,
       false},
      {"the mark cut short", asText(prepared0(96, {notes})).substr(0, 43), OwnKind::kMidiFile,
       false},
      {"a text file", "notes\n", OwnKind::kMidiFile, false},
      {"midiprep's table", "time\tbar:beat\ttrack\tchannel\tnote\taction\tms cut\treason\n1\t",
       OwnKind::kChangesTable, true},
      {"another table", "time\tnote\n", OwnKind::kChangesTable, false},
      {"midiprep's file as a table", asText(prepared0(96, {notes})), OwnKind::kChangesTable, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = (dir.path() / "file").string();
    writeFile(path, c.bytes);
    EXPECT_EQ(writtenByMidiprep(path, c.kind), c.own) << c.name;
    if (c.own) {
      EXPECT_NO_THROW(refuseForeign(path, c.kind)) << c.name;
    } else {
      EXPECT_THROW(refuseForeign(path, c.kind), cli::Failure) << c.name;
    }
  }
}

// The first block of a file is read at once; the mark is still found past
// it and across its end, and a file cut short past it is still refused.
TEST(OwnFiles, FindsTheMarkPastAndAcrossTheFirstBlock) {
  const Bytes notes = join({noteOn(0, 60), noteOff(96, 60), endOfTrack()});
  TempDir dir;
  const std::string path = (dir.path() / "file").string();
  // Texts of these lengths put the mark's chunk on both sides of the first
  // 4096 bytes and across them, byte by byte.
  for (std::size_t length = 4040; length <= 4100; ++length) {
    const Bytes padding = meta(0, kMetaText, Bytes(length, 'a'));
    const std::string file = asText(prepared0(96, {padding, notes}));
    writeFile(path, file);
    EXPECT_TRUE(writtenByMidiprep(path, OwnKind::kMidiFile)) << length;
    writeFile(path, file.substr(0, file.size() - 1));
    EXPECT_FALSE(writtenByMidiprep(path, OwnKind::kMidiFile)) << length << ", cut short";
  }
}

}  // namespace
}  // namespace notepack::midiprep
