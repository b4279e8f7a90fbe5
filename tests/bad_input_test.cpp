// Hostile and broken input: the exact outcome of each, from the message and
// the exit status to what is left of the song file.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"
#include "smf.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

// Feeds the built notepack broken, cut and extreme MIDI files and compares the exit status, both
// output streams and the song file with exact text. The rows of badInputs go through checkCase,
// which makes the files in a fresh directory, runs the program there and also fails on a stray
// file. The test that cuts a tune at every byte builds a Case for each length and takes the same
// path. The unreadable file needs its permissions changed before the run, so that test starts the
// program itself.
const std::string kEnd = "Error: Unexpected end of MIDI file!\n";
// The cases give no output name, so T.SNG is derived from T.MID; a case that expects this line
// must run on a file of that name.
const std::string kFileLine = "file: T.MID -> T.SNG\n\n";
// Goes with the 96 ticks a quarter that track and rawTrack ask for; the case with 65535 spells out
// its own line.
const std::string kDivision = "QUARTERNOTE DIVISION: 96\n";

// Gives a whole file, header included, and not just a chunk. It hides the chunk builder of the
// same name in the enclosing namespace, which therefore has to be called as testing::track.
std::string track(std::initializer_list<Bytes> events) {
  return asText(smf0(96, events));
}

// Sixteen empty meta events of an unknown type, each after the longest
// delta-time of four bytes (2^28 - 1 ticks): together 16 ticks short of 2^32.
Bytes sixteenLongRests() {
  Bytes out;
  for (int i = 0; i < 16; ++i) {
    // 16 * 268435455 = 4294967280, so an event 16 ticks after the last rest stands at 4294967296,
    // the first value that 32 bits cannot hold.
    const Bytes rest = meta(0x0FFFFFFF, kMetaText, {});
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

// The log lines of those rests after a note at tick 0: each shows the sum so
// far, whole.
const std::string kSixteenLongRestsLog =
    "delta 268435455- META: unknown\n"
    "delta 536870910- META: unknown\n"
    "delta 805306365- META: unknown\n"
    "delta 1073741820- META: unknown\n"
    "delta 1342177275- META: unknown\n"
    "delta 1610612730- META: unknown\n"
    "delta 1879048185- META: unknown\n"
    "delta 2147483640- META: unknown\n"
    "delta 2415919095- META: unknown\n"
    "delta 2684354550- META: unknown\n"
    "delta 2952790005- META: unknown\n"
    "delta 3221225460- META: unknown\n"
    "delta 3489660915- META: unknown\n"
    "delta 3758096370- META: unknown\n"
    "delta 4026531825- META: unknown\n"
    "delta 4294967280- META: unknown\n";

// A track chunk of raw bytes, for fields that the builders would not write.
std::string rawTrack(const Bytes& bytes) {
  // No end of track is added: a case that should finish brings its own, as the first row does with
  // its last four bytes.
  return asText(join({header(0, 1, 96), testing::track(bytes)}));
}

// An event that writes no song bytes passes its delay on to the next: a tempo at 40000 and an end
// of track 0 ticks later both log 40000. That delay would be 69444 units, more than the format
// holds, yet the run succeeds because no note has to carry it.
std::vector<Case> badInputs() {
  // Found alone in the song file, this head means that the run created the file and then failed
  // before a full DB line was written.
  const std::string head = songHead("T.MID", "T");
  // Seven notes may sound at once, so the eighth note-on, 67, ends the run. The seven accepted
  // ones come to 21 bytes, but the file keeps only the first full line of 16: five notes and the
  // $00 that begins the sixth.
  const std::string eight =
      track({noteOn(0, 60), noteOn(0, 61), noteOn(0, 62), noteOn(0, 63), noteOn(0, 64),
             noteOn(0, 65), noteOn(0, 66), noteOn(0, 67), endOfTrack()});
  // Delays are ticks * tempo / division in units of 3000 us, with the fraction dropped. 18874 *
  // 500000 / 96 / 3000 = 32767.36 becomes 32767, or 0x7FFF, and is written $FF,$FF; 21845, or
  // 0x5555, is written $D5,$55. The first byte holds the high seven bits with its top bit set, the
  // second the low eight. 18875 ticks give 32769, which needs more than those fifteen bits, hence
  // status 3.
  return {
      {"delta-time of five continuation bytes",
       {{"T.MID", rawTrack({0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100, 0, kMetaStatus,
                            kMetaEndOfTrack, 0})}},
       {"T.MID"},
       0,
       kFileLine + kDivision +
           "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
           "delta     0- META: end track\n",
       "",
       {{"T.SNG", head + "        DB   $00,$90,$3C\n"}}},
      {"delta-time of continuation bytes up to the end",
       {{"T.MID", rawTrack({0x81, 0x80, 0x80, 0x80, 0x80, 0x80})}},
       {"T.MID"},
       3,
       kFileLine + kDivision + kEnd,
       "",
       {{"T.SNG", head}}},
      {"meta data running past the end",
       {{"T.MID", rawTrack({0x00, kMetaStatus, kMetaTrackName, 0x0A, 'a', 'b', 'c'})}},
       {"T.MID"},
       3,
       kFileLine + kDivision + "delta     0- META: " + kEnd,
       "",
       {{"T.SNG", head}}},
      {"meta length of 2^28 - 1 bytes in a short file",
       {{"T.MID", rawTrack({0x00, kMetaStatus, kMetaText, 0xFF, 0xFF, 0xFF, 0x7F, 'a'})}},
       {"T.MID"},
       3,
       kFileLine + kDivision + "delta     0- META: " + kEnd,
       "",
       {{"T.SNG", head}}},
      {"data bytes above 127",
       {{"T.MID", track({event(0, {0x93, 0xBC, 0xE4}), event(0, {0xD3, 0xFF}), endOfTrack()})}},
       {"T.MID"},
       0,
       kFileLine + kDivision +
           "delta     0- NOTE ON:  channel 3, note 188, velocity 228\n"
           "delta     0- AFTER-TOUCH:  channel 3, pressure 255\n"
           "delta     0- META: end track\n",
       "",
       {{"T.SNG", head + "        DB   $00,$93,$BC\n"}}},
      {"largest delta-time on a note",
       {{"T.MID", track({noteOn(0xFFFFFFFF, 60), endOfTrack()})}},
       {"T.MID"},
       3,
       kFileLine + kDivision +
           "delta 4294967295- NOTE ON:  channel 0, note  60, velocity 100\n"
           "Error: Delay too long for the song format!\n",
       "",
       {{"T.SNG", head}}},
      {"largest delta-time and one tick more before a note",
       {{"T.MID", track({tempo(0xFFFFFFFF, 500000), noteOn(1, 60), endOfTrack()})}},
       {"T.MID"},
       3,
       kFileLine + kDivision +
           "delta 4294967295- META: tempo = 500000\n"
           "delta 4294967296- NOTE ON:  channel 0, note  60, velocity 100\n"
           "Error: Delay too long for the song format!\n",
       "",
       {{"T.SNG", head}}},
      {"sixteen longest one-group delta-times add up past 32 bits",
       {{"T.MID",
         asText(join({header(0, 1, 96), testing::track(join({noteOn(0, 60), sixteenLongRests(),
                                                             noteOff(16, 60), endOfTrack()}))}))}},
       {"T.MID"},
       3,
       kFileLine + kDivision + "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n" +
           kSixteenLongRestsLog +
           "delta 4294967296- NOTE OFF: channel 0, note  60, velocity 64\n"
           "Error: Delay too long for the song format!\n",
       "",
       {{"T.SNG", head}}},
      {"a sum past 32 bits that still fits the song format",
       // 2^32 ticks at 65535 a quarter and 1000 us are 21845.67 units.
       {{"T.MID", asText(join({header(0, 1, 65535),
                               testing::track(join({tempo(0, 1000), sixteenLongRests(),
                                                    noteOn(16, 60), endOfTrack()}))}))}},
       {"T.MID"},
       0,
       kFileLine + "QUARTERNOTE DIVISION: 65535\n" + "delta     0- META: tempo = 1000\n" +
           kSixteenLongRestsLog +
           "delta 4294967296- NOTE ON:  channel 0, note  60, velocity 100\n"
           "delta     0- META: end track\n",
       "",
       {{"T.SNG", head + "        DB   $D5,$55,$90,$3C\n"}}},
      {"longest delay the song format holds",
       // 18874 ticks at 96 a quarter and 500000 us are 32767.36 units.
       {{"T.MID", track({noteOn(18874, 60), endOfTrack()})}},
       {"T.MID"},
       0,
       kFileLine + kDivision +
           "delta 18874- NOTE ON:  channel 0, note  60, velocity 100\n"
           "delta     0- META: end track\n",
       "",
       {{"T.SNG", head + "        DB   $FF,$FF,$90,$3C\n"}}},
      {"one tick too long for the song format",
       // 18875 ticks are 32769.1 units.
       {{"T.MID", track({noteOn(0, 50), noteOn(18875, 60), endOfTrack()})}},
       {"T.MID"},
       3,
       kFileLine + kDivision +
           "delta     0- NOTE ON:  channel 0, note  50, velocity 100\n"
           "delta 18875- NOTE ON:  channel 0, note  60, velocity 100\n"
           "Error: Delay too long for the song format!\n",
       "",
       {{"T.SNG", head}}},
      {"a long delay on an event that writes nothing",
       {{"T.MID", track({tempo(40000, 500000), endOfTrack()})}},
       {"T.MID"},
       0,
       kFileLine + kDivision +
           "delta 40000- META: tempo = 500000\n"
           "delta 40000- META: end track\n",
       "",
       {{"T.SNG", head + "\n"}}},
      {"eight notes over an old song file",
       {{"T.MID", eight}, {"T.SNG", "old song\n"}},
       {"T.MID"},
       3,
       kFileLine + kDivision +
           "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  61, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  62, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  63, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  64, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  65, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  66, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  67, velocity 100\n"
           "Exceeds SNES polyphonic limits!",
       "",
       {{"T.SNG",
         head + "        DB   $00,$90,$3C,$00,$90,$3D,$00,$90,$3E,$00,$90,$3F,$00,$90,$40,$00\n"}}},
      {"a note-off first leaves room for an eighth note-on",
       {{"T.MID",
         track({noteOff(0, 1), noteOn(0, 60), noteOn(0, 61), noteOn(0, 62), noteOn(0, 63),
                noteOn(0, 64), noteOn(0, 65), noteOn(0, 66), noteOn(0, 67), endOfTrack()})}},
       {"T.MID"},
       0,
       kFileLine + kDivision +
           "delta     0- NOTE OFF: channel 0, note   1, velocity 64\n"
           "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  61, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  62, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  63, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  64, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  65, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  66, velocity 100\n"
           "delta     0- NOTE ON:  channel 0, note  67, velocity 100\n"
           "delta     0- META: end track\n",
       "",
       {{"T.SNG",
         head + "        DB   $00,$80,$01,$00,$90,$3C,$00,$90,$3D,$00,$90,$3E,$00,$90,$3F,$00\n" +
             "        DB   $90,$40,$00,$90,$41,$00,$90,$42,$00,$90,$43\n"}}},
      {"a broken header leaves an old song file alone",
       {{"T.MID", asText(join({header(1, 1, 96), testing::track(endOfTrack())}))},
        {"T.SNG", "old song\n"}},
       {"T.MID"},
       3,
       kFileLine + "Error: MIDI file is not format 0!\n",
       "",
       {{"T.SNG", "old song\n"}}},
      {"input path through a file",
       {{"T.MID", track({endOfTrack()})}},
       {"T.MID/x.mid"},
       3,
       "Error: Cannot open MIDI file\nT.MID/X.MID: Not a directory\n",
       "",
       {}},
  };
}

// The leading :: is needed, since plain testing would mean notepack::testing here. The TESTs
// further down share only the name: they do not use this fixture and are reported as BadInput, the
// rows as Cases/BadInput.
class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, HasItsExactOutcome) {
  checkCase(GetParam());
}

// caseName turns each character other than a letter or digit into an underscore, so two rows must
// still differ after that: googletest refuses duplicate test names.
INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(badInputs()), caseName);

// The simple tune cut after each of its bytes: where the run stops, what it
// says and what is left of the song file.
TEST(BadInput, FileCutAtEveryByte) {
  // The layout that the limits below rest on: header in bytes 0 to 13, track tag in 14 to 17,
  // track length in 18 to 21, then three events of four bytes each, starting at 22, 26 and 30.
  const std::string tune = track({noteOn(0, 60), noteOff(96, 60), endOfTrack()});
  // 14 + 8 + 3 * 4 = 34. If a builder wrote another size, the limits would no longer match, so the
  // test stops here.
  ASSERT_EQ(tune.size(), 34u);
  const std::string noteOnLine = "delta     0- NOTE ON:  channel 0, note  60, velocity 100\n";
  const std::string noteOffLine = "delta    96- NOTE OFF: channel 0, note  60, velocity 64\n";
  // Starts with an empty file and ends one byte short of the whole tune, so every run must fail.
  for (std::size_t length = 0; length < tune.size(); ++length) {
    std::string log;
    bool songMade = true;
    // Not even the four-byte header tag is whole.
    if (length < 4) {
      log = "Error: Can't find MIDI header data!\n";
      songMade = false;
    } else if (length < 14) {
      // The tag is there but the header fields run out, before the division can be printed.
      log = kEnd;
      songMade = false;
    } else if (length < 18) {
      // The header is whole, so the division is logged, but the track tag is not.
      log = kDivision + "Error: Can't find MIDI track data!\n";
      songMade = false;
    } else if (length < 22) {
      // The track tag is found and its length is cut; the song file is still not made.
      log = kDivision + kEnd;
      songMade = false;
    } else if (length == 22) {
      // From here on the track header is whole, which is when the song file appears. No delta is
      // logged, as its byte is the one missing.
      log = kDivision + kEnd;
    } else if (length < 26) {
      // The delta is logged as soon as it is read, so a cut inside the event leaves half a line
      // before the error.
      log = kDivision + "delta     0- " + kEnd;
    } else if (length == 26) {
      // The note-on is complete and logged, but its three song bytes do not fill a DB line and
      // never reach the file.
      log = kDivision + noteOnLine + kEnd;
    } else if (length < 30) {
      log = kDivision + noteOnLine + "delta    96- " + kEnd;
    } else if (length == 30) {
      log = kDivision + noteOnLine + noteOffLine + kEnd;
    } else if (length == 31) {
      // Only the delta of the last event is left, without its status byte.
      log = kDivision + noteOnLine + noteOffLine + "delta     0- " + kEnd;
    } else {
      // At 32 and 33 the status byte 0xFF has been read, so META is logged before the missing type
      // or length is noticed.
      log = kDivision + noteOnLine + noteOffLine + "delta     0- META: " + kEnd;
    }
    // nullopt makes checkCase demand that T.SNG does not exist, which is stricter than expecting
    // an empty file.
    const std::optional<std::string> song =
        songMade ? std::optional<std::string>(songHead("T.MID", "T")) : std::nullopt;
    // Every cut runs under the same case name, so a failure could not be placed without the
    // length.
    SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
    checkCase({"cut",
               {{"T.MID", tune.substr(0, length)}},
               {"T.MID"},
               3,
               kFileLine + log,
               "",
               {{"T.SNG", song}}});
  }
}

TEST(BadInput, UnreadableInput) {
  // Permission bits do not stop root from reading, so the program would succeed and the test would
  // fail for no fault of its own.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; run as another user to test this";
  TempDir dir;
  writeFile(dir.path() / "T.MID", track({endOfTrack()}));
  // Has to follow the write, which needs access to the file.
  fs::permissions(dir.path() / "T.MID", fs::perms::none);
  // checkCase would not do: a Case has no place for permissions, and its final comparison would
  // have to read T.MID back.
  const ProcessResult result = runProcess(NOTEPACK_BINARY, {"T.MID"}, dir.path());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "Error: Cannot open MIDI file\nT.MID: Permission denied\n");
  // A failed open of the input must come before the output is created.
  EXPECT_FALSE(fs::exists(dir.path() / "T.SNG"));
}

}  // namespace
}  // namespace notepack::testing
