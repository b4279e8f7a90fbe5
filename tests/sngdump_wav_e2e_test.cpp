// sngdump --wav end to end: a song of known notes converted by the real
// notepack, rendered by the built sngdump, and the written file measured
// here: its header, its length, the pitch of each note, silence, headroom;
// then read again by sox, a second reader that shares no code with ours.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "process.hpp"
#include "sound_measure.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 44100;

// Note-ons and note-offs of `notes` ({channel, key, from, to} in ticks, which
// are driver units at this tempo) as one format 0 track.
struct Played {
  std::uint8_t channel;
  std::uint8_t key;
  std::uint32_t from;
  std::uint32_t to;
};
Bytes songOf(const std::vector<Played>& notes) {
  struct Event {
    std::uint32_t at;
    bool on;
    Played note;
  };
  std::vector<Event> events;
  for (const Played& n : notes) {
    events.push_back({n.from, true, n});
    events.push_back({n.to, false, n});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.at != b.at ? a.at < b.at : (!a.on && b.on);
  });
  // 96 ticks a beat at 288,000 us a beat: a tick is 3 ms, one driver unit.
  Bytes track = tempo(0, 288000);
  std::uint32_t now = 0;
  for (const Event& e : events) {
    const Bytes bytes = e.on ? noteOn(e.at - now, e.note.key, 127, e.note.channel)
                             : noteOff(e.at - now, e.note.key, 64, e.note.channel);
    track.insert(track.end(), bytes.begin(), bytes.end());
    now = e.at;
  }
  const Bytes end = endOfTrack();
  track.insert(track.end(), end.begin(), end.end());
  return join({header(0, 1, 96), testing::track(track)});
}

// A low note alone, silence, a middle and a high note alone, two notes
// together, then seven at once: 1000 units, 3 s.
const std::vector<Played> kKnownNotes = {
    {0, 33, 0, 200},                        // A1, 55 Hz
    {1, 69, 300, 500},                      // A4, 440 Hz
    {2, 96, 500, 700},                      // C7, 2093 Hz
    {0, 60, 700, 900},  {3, 67, 700, 900},  // C4 and G4
    {0, 72, 900, 1000}, {1, 72, 900, 1000}, {2, 72, 900, 1000}, {3, 72, 900, 1000},
    {4, 36, 900, 1000}, {5, 84, 900, 1000}, {9, 38, 900, 1000},
};

// 1000 units of 132.3 frames, then the last release of 12 ms (529 frames).
constexpr std::size_t kKnownFrames = 132300 + 529;

struct Wav {
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t byteRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> samples;
  std::vector<float> scaled;  // samples / 32768
};

std::uint32_t little(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
  }
  return value;
}

// Reads a 16-bit PCM WAV file by its chunks, checking the sizes it claims.
Wav readWav(const fs::path& path) {
  const std::string bytes = readFile(path);
  Wav wav;
  EXPECT_GE(bytes.size(), 12u);
  if (bytes.size() < 12) return wav;
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  EXPECT_EQ(little(bytes, 4, 4), bytes.size() - 8) << "the RIFF size";
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = little(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    EXPECT_LE(body + size, bytes.size()) << id;
    if (id == "fmt ") {
      wav.format = static_cast<std::uint16_t>(little(bytes, body, 2));
      wav.channels = static_cast<std::uint16_t>(little(bytes, body + 2, 2));
      wav.rate = little(bytes, body + 4, 4);
      wav.byteRate = little(bytes, body + 8, 4);
      wav.blockAlign = static_cast<std::uint16_t>(little(bytes, body + 12, 2));
      wav.bits = static_cast<std::uint16_t>(little(bytes, body + 14, 2));
    } else if (id == "data") {
      for (std::size_t i = body; i + 1 < body + size; i += 2) {
        const auto sample = static_cast<std::int16_t>(little(bytes, i, 2));
        wav.samples.push_back(sample);
        wav.scaled.push_back(static_cast<float>(sample) / 32768.0f);
      }
    }
    at = body + size + (size & 1);
  }
  return wav;
}

std::span<const float> window(const Wav& wav, double seconds, std::size_t length = 16384) {
  return std::span(wav.scaled).subspan(static_cast<std::size_t>(seconds * kRate), length);
}

bool haveSox() {
  return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// What `sox --i -FLAG FILE` says, without its line end.
std::string soxInfo(const TempDir& dir, const std::string& flag, const std::string& file) {
  const ProcessResult r = runProcess("/bin/sh", {"-c", "sox --i " + flag + " " + file}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

class SngdumpWav : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_.path() / "KNOWN.MID", asText(songOf(kKnownNotes)));
    const ProcessResult converted = runProcess(NOTEPACK_BINARY, {"KNOWN.MID"}, dir_.path());
    ASSERT_EQ(converted.status, 0) << converted.out;
    listing_ = sngdump({"KNOWN.SNG"}).out;
    ASSERT_NE(listing_.find("length: 1000 units, 3000 ms"), std::string::npos) << listing_;
  }
  // Converts the notes into NAME.SNG.
  void convertSong(const std::string& name, const std::vector<Played>& notes) {
    writeFile(dir_.path() / (name + ".MID"), asText(songOf(notes)));
    const ProcessResult converted = runProcess(NOTEPACK_BINARY, {name + ".MID"}, dir_.path());
    ASSERT_EQ(converted.status, 0) << converted.out;
  }
  ProcessResult sngdump(const std::vector<std::string>& args) {
    return runProcess(SNGDUMP_BINARY, args, dir_.path());
  }

  TempDir dir_;
  std::string listing_;  // the report of a run without --wav
};

TEST_F(SngdumpWav, WritesTheKnownNotesAtTheirPitchesWithSilenceAndHeadroom) {
  const ProcessResult result = sngdump({"--wav", "KNOWN.wav", "KNOWN.SNG"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "sngdump: wrote KNOWN.wav: a WAV file of 3.012 s at 44100 Hz\n");
  EXPECT_EQ(result.out, "") << "a sound asked for, and no listing";

  const Wav wav = readWav(dir_.path() / "KNOWN.wav");
  EXPECT_EQ(wav.format, 1);  // integer PCM
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.rate, 44100u);
  EXPECT_EQ(wav.byteRate, 88200u);
  EXPECT_EQ(wav.blockAlign, 2);
  EXPECT_EQ(wav.bits, 16);
  ASSERT_EQ(wav.samples.size(), kKnownFrames);

  const struct {
    double at;  // seconds
    double hz;
  } alone[] = {{0.1, 55.0}, {1.0, 440.0}, {1.6, 2093.005}};
  for (const auto& a : alone) {
    const double found = testing::strongestFrequency(window(wav, a.at), kRate, 20, 16000);
    EXPECT_NEAR(found / a.hz, 1.0, 0.01) << "at " << a.at << " s: " << found << " Hz";
  }

  const std::span<const float> both = window(wav, 2.2);
  const double e4 = testing::powerAt(both, kRate, 329.63);
  EXPECT_GT(testing::powerAt(both, kRate, 261.63), 1000 * e4);  // C4
  EXPECT_GT(testing::powerAt(both, kRate, 392.00), 1000 * e4);  // G4

  // From the end of the first note's release (600 ms + 12 ms) to the next
  // note at 900 ms, nothing sounds.
  for (std::size_t i = 26990; i < 39690; ++i) ASSERT_EQ(wav.samples[i], 0) << "frame " << i;
  EXPECT_NE(wav.samples[26400], 0);
  EXPECT_NE(wav.samples[39700], 0);

  // Seven voices at full velocity: loud, never at full scale.
  int peak = 0;
  for (std::size_t i = 119070; i < wav.samples.size(); ++i) {
    peak = std::max(peak, std::abs(int{wav.samples[i]}));
  }
  EXPECT_LT(peak, 32767);
  EXPECT_GT(peak, 16384);
}

TEST_F(SngdumpWav, SoxReadsTheSameLengthAndRateInEveryFormat) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed (Debian package sox)";
  const struct {
    std::string file;
    std::string rate;
    std::string frames;
  } cases[] = {
      {"KNOWN.wav", "44100", std::to_string(kKnownFrames)},
      {"KNOWN.flac", "48000", "144576"},  // 1000 * 144 + 576
      {"KNOWN.ogg", "22050", "66415"},    // 1000 * 66.15 + 265
      {"LOW.WAV", "8000", "24096"},       // 1000 * 24 + 96
  };
  for (const auto& c : cases) {
    const ProcessResult result = sngdump({"--rate", c.rate, "--wav", c.file, "KNOWN.SNG"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(soxInfo(dir_, "-r", c.file), c.rate) << c.file;
    EXPECT_EQ(soxInfo(dir_, "-s", c.file), c.frames) << c.file;
    EXPECT_EQ(soxInfo(dir_, "-c", c.file), "1") << c.file;
  }
  EXPECT_EQ(soxInfo(dir_, "-t", "KNOWN.flac"), "flac");
  EXPECT_EQ(soxInfo(dir_, "-t", "KNOWN.ogg"), "vorbis");
}

TEST_F(SngdumpWav, CombinesWithTheOtherOutputs) {
  // The picture takes its bar lines from the --midi file.
  ASSERT_EQ(sngdump({"--svg", "ALONE.svg", "--bars", "KNOWN.MID", "KNOWN.SNG"}).status, 0);
  ASSERT_EQ(sngdump({"--wav", "ALONE.wav", "KNOWN.SNG"}).status, 0);
  const ProcessResult timing = sngdump({"--midi", "KNOWN.MID", "KNOWN.SNG"});
  ASSERT_EQ(timing.status, 0);
  const ProcessResult summary = sngdump({"--summary", "--midi", "KNOWN.MID", "KNOWN.SNG"});
  const ProcessResult json = sngdump({"--json", "--midi", "KNOWN.MID", "KNOWN.SNG"});

  // Without a report asked for, the verdict is told on standard error with
  // a line per file written; --list, --summary and --json bring the report
  // back as it is without the outputs.
  const std::string written =
      "sngdump: wrote ALL.svg: a piano roll of 12 notes in 1 row\n"
      "sngdump: wrote ALL.wav: a WAV file of 3.012 s at 44100 Hz\n";
  const struct {
    std::vector<std::string> asked;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, "", written + "sngdump: KNOWN.SNG: timing within 1.5 ms\n"},
      {{"--list"}, timing.out, written},
      {{"--summary"}, summary.out, written},
      {{"--json"}, json.out, written},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.asked;
    args.insert(args.end(),
                {"--wav", "ALL.wav", "--svg", "ALL.svg", "--midi", "KNOWN.MID", "KNOWN.SNG"});
    const ProcessResult all = sngdump(args);
    SCOPED_TRACE(c.asked.empty() ? "no report asked for" : c.asked.front());
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, c.out);
    EXPECT_EQ(all.err, c.err);
    EXPECT_EQ(readFile(dir_.path() / "ALL.svg"), readFile(dir_.path() / "ALONE.svg"));
    EXPECT_EQ(readFile(dir_.path() / "ALL.wav"), readFile(dir_.path() / "ALONE.wav"));
  }
}

// What a case puts where the audio module would be.
enum class ModuleFile { None, Built, OfAnotherVersion, Text };

TEST_F(SngdumpWav, LoadsItsAudioModuleFromItsOwnPlaceAlone) {
  // The reference: the tool and its module as built.
  ASSERT_EQ(sngdump({"--wav", "BUILT.wav", "KNOWN.SNG"}).status, 0);
  const std::string built = readFile(dir_.path() / "BUILT.wav");
  ASSERT_FALSE(built.empty());

  // Each case: a copy of the tool in ROOT/bin, a file where the case puts
  // it, and a run in ROOT/work, which holds the song and a good copy of the
  // module, on the loader's search path too: neither may stand in for the
  // module's own place.
  const std::string module = fs::path(AUDIO_MODULE).filename().string();
  const std::vector<std::string> sound = {"--wav", "OUT.wav", "KNOWN.SNG"};
  const std::string wrote = "sngdump: wrote OUT.wav: a WAV file of 3.012 s at 44100 Hz\n";
  const struct {
    std::string name;
    ModuleFile file;
    std::string place;  // from ROOT
    std::vector<std::string> args;
    int status;
    std::string err;  // ROOT stands for the case's root directory
  } cases[] = {
      {"beside the tool, as built", ModuleFile::Built, "bin/" + module, sound, 0, wrote},
      {"installed under lib", ModuleFile::Built, "lib/notepack/" + module, sound, 0, wrote},
      {"missing", ModuleFile::None, "", sound, 2,
       "sngdump: cannot write audio: ROOT/lib/notepack/" + module +
           ": cannot open shared object file: No such file or directory\n"},
      {"not a module", ModuleFile::Text, "lib/notepack/" + module, sound, 2,
       "sngdump: cannot write audio: ROOT/lib/notepack/" + module + ": file too short\n"},
      {"of another version", ModuleFile::OfAnotherVersion, "bin/" + module, sound, 2,
       "sngdump: cannot write audio: ROOT/bin/" + module +
           ": undefined symbol: notepack_write_sound_v1\n"},
      {"missing, for a picture",
       ModuleFile::None,
       "",
       {"--svg", "OUT.svg", "KNOWN.SNG"},
       0,
       "sngdump: wrote OUT.svg: a piano roll of 12 notes in 1 row\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path work = root.path() / "work";
    const fs::path tool = root.path() / "bin" / "sngdump";
    fs::create_directories(tool.parent_path());
    fs::create_directories(work);
    fs::copy_file(SNGDUMP_BINARY, tool);
    fs::copy_file(dir_.path() / "KNOWN.SNG", work / "KNOWN.SNG");
    fs::copy_file(AUDIO_MODULE, work / module);
    if (c.file != ModuleFile::None) {
      const fs::path place = root.path() / c.place;
      fs::create_directories(place.parent_path());
      if (c.file == ModuleFile::Text) {
        writeFile(place, "not a module\n");
      } else {
        fs::copy_file(c.file == ModuleFile::Built ? AUDIO_MODULE : OTHER_MODULE, place);
      }
    }
    const std::map<std::string, std::string> before = snapshot(work);
    std::vector<std::string> command = {"LD_LIBRARY_PATH=" + work.string(), tool.string()};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const ProcessResult run = runProcess("/usr/bin/env", command, work);
    std::string err = c.err;
    if (const std::size_t at = err.find("ROOT"); at != std::string::npos) {
      err.replace(at, 4, root.path().string());
    }
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out, "");
    // A run that fails leaves the directory as it was; one that succeeds adds
    // its output alone, the sound the same as the built tool's.
    std::map<std::string, std::string> after = snapshot(work);
    if (c.status == 0) {
      const std::string& output = c.args[1];
      ASSERT_EQ(after.count(output), 1U);
      if (output == "OUT.wav") {
        EXPECT_EQ(after[output], built);
      }
      after.erase(output);
    }
    EXPECT_EQ(after, before);
  }
}

TEST(SngdumpWavCrowd, WarnsOfMoreNotesThanTheDriverPlaysAndStillRendersThem) {
  // A stray note-off first lets the converter take eight note-ons at once.
  TempDir dir;
  Bytes events = tempo(0, 288000);
  const Bytes off = noteOff(0, 40);
  events.insert(events.end(), off.begin(), off.end());
  for (std::uint8_t i = 0; i < 8; ++i) {
    const Bytes on = noteOn(i == 7 ? 20 : 0, static_cast<std::uint8_t>(60 + i), 127, i);
    events.insert(events.end(), on.begin(), on.end());
  }
  for (std::uint8_t i = 0; i < 8; ++i) {
    const Bytes bytes = noteOff(i == 0 ? 100 : 0, static_cast<std::uint8_t>(60 + i), 64, i);
    events.insert(events.end(), bytes.begin(), bytes.end());
  }
  const Bytes end = endOfTrack();
  events.insert(events.end(), end.begin(), end.end());
  writeFile(dir.path() / "CROWD.MID", asText(join({header(0, 1, 96), track(events)})));
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"CROWD.MID"}, dir.path()).status, 0);

  const ProcessResult result =
      runProcess(SNGDUMP_BINARY, {"--wav", "CROWD.wav", "CROWD.SNG"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "sngdump: warning: CROWD.wav has more than 7 notes sounding at once, which the "
            "driver cannot play; first at 60 ms (record 9): 8 notes\n"
            "sngdump: wrote CROWD.wav: a WAV file of 0.372 s at 44100 Hz\n");
  const Wav wav = readWav(dir.path() / "CROWD.wav");
  EXPECT_EQ(wav.samples.size(), 120u * 132 + 36 + 529);  // 120 units, then the release
  int peak = 0;
  for (std::int16_t s : wav.samples) peak = std::max(peak, std::abs(int{s}));
  EXPECT_LT(peak, 32767);
  EXPECT_GT(peak, 16384);
}

TEST_F(SngdumpWav, ALeadingZeroOfTheRateIsDecimal) {
  // Read as octal, 020000 would be 8192 Hz.
  const ProcessResult result = sngdump({"--wav", "KNOWN.wav", "--rate", "020000", "KNOWN.SNG"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "sngdump: wrote KNOWN.wav: a WAV file of 3.012 s at 20000 Hz\n");
  EXPECT_EQ(readWav(dir_.path() / "KNOWN.wav").rate, 20000u);
}

// `count` notes one after another, each 32000 units (96 s) long.
std::vector<Played> longNotes(std::uint32_t count) {
  std::vector<Played> notes;
  for (std::uint32_t i = 0; i < count; ++i) notes.push_back({0, 60, i * 32000, (i + 1) * 32000});
  return notes;
}

// A song longer than the limit of sound is refused as soon as it passes it,
// read from a file or from standard input, and leaves no file; the limit is
// raised on request.
TEST_F(SngdumpWav, RefusesASongLongerThanTheLimitBeforeAnySound) {
  // 80 notes are 128 minutes.
  convertSong("LONG", longNotes(80));
  // Three notes are 4.8 minutes.
  convertSong("SHORT", longNotes(3));
  const std::set<std::string> before = namesIn(dir_.path());
  const std::string refused =
      "sngdump: --wav: the song lasts more than 120 minutes (record 152 is at 121:36.000); no "
      "sound written: --max-minutes raises the limit\n";
  const ProcessResult file = sngdump({"--wav", "LONG.wav", "LONG.SNG"});
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(file.err, refused);
  Streams fromFile;
  fromFile.in = (dir_.path() / "LONG.SNG").string();
  const ProcessResult piped =
      runProcessWith(SNGDUMP_BINARY, {"--wav", "LONG.wav", "-"}, dir_.path(), fromFile);
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.err, refused);

  const ProcessResult short4 = sngdump({"--wav", "SHORT.wav", "--max-minutes", "4", "SHORT.SNG"});
  EXPECT_EQ(short4.status, 2);
  EXPECT_EQ(short4.err,
            "sngdump: --wav: the song lasts more than 4 minutes (record 6 is at 4:48.000); no "
            "sound written: --max-minutes raises the limit\n");
  EXPECT_EQ(namesIn(dir_.path()), before);

  const ProcessResult short5 =
      sngdump({"--wav", "SHORT.wav", "--max-minutes", "5", "--rate", "8000", "SHORT.SNG"});
  EXPECT_EQ(short5.status, 0);
  EXPECT_EQ(short5.err, "sngdump: wrote SHORT.wav: a WAV file of 288.012 s at 8000 Hz\n");
  EXPECT_EQ(readWav(dir_.path() / "SHORT.wav").samples.size(), 288u * 8000 + 96);
}

// A WAV file, whose size is known before it is written, that the file
// system has no room for is refused before any of it is written.
TEST_F(SngdumpWav, RefusesAWavFileThatItsFileSystemHasNoRoomFor) {
  // 10000 notes are 266.7 hours: 369 GB at 192000 Hz.
  convertSong("HUGE", longNotes(10000));
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(dir_.path().c_str(), &fs), 0);
  const std::uint64_t room = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  const std::uint64_t size = std::uint64_t{320000000} * 3 / 1000 * 192000 * 2;
  // Run only far from the edge: were room freed meanwhile, the sound would
  // be written, and fill the disk.
  if (room >= size / 2) GTEST_SKIP() << "the file system has room for " << size / 2 << " bytes";
  const std::set<std::string> before = namesIn(dir_.path());
  const ProcessResult result =
      sngdump({"--wav", "HUGE.wav", "--rate", "192000", "--max-minutes", "100000", "HUGE.SNG"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("sngdump: cannot write HUGE.wav: the sound takes 368.6 GB and its "
                             "file system has ",
                             0),
            0u)
      << result.err;
  EXPECT_NE(result.err.find(" free; nothing written\n"), std::string::npos) << result.err;
  EXPECT_EQ(namesIn(dir_.path()), before);
}

TEST_F(SngdumpWav, RefusesWhatItCannotWriteAndLeavesNoFile) {
  writeFile(dir_.path() / "NOTES.wav", "my notes, not a sound file\n");
  fs::create_symlink("KNOWN.SNG", dir_.path() / "LINK.wav");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--wav", "KNOWN.mp3", "KNOWN.SNG"},
       1,
       "sngdump: --wav: cannot tell the sound format from the name KNOWN.mp3; use .wav, .flac "
       "or .ogg\nTry 'sngdump --help' for more information.\n"},
      {{"--wav", "KNOWN.wav", "--rate", "7999", "KNOWN.SNG"},
       1,
       "sngdump: --rate: a whole number of Hz from 8000 to 192000 is needed, not 7999\n"
       "Try 'sngdump --help' for more information.\n"},
      {{"--wav", "KNOWN.wav", "--rate", "0x4E20", "KNOWN.SNG"},
       1,
       "sngdump: --rate: a whole number of Hz from 8000 to 192000 is needed, not 0x4E20: numbers "
       "are written in decimal\nTry 'sngdump --help' for more information.\n"},
      {{"--wav", "KNOWN.wav", "--rate", "22050.5", "KNOWN.SNG"},
       1,
       "sngdump: --rate: a whole number of Hz from 8000 to 192000 is needed, not 22050.5\n"
       "Try 'sngdump --help' for more information.\n"},
      {{"--rate", "48000", "KNOWN.SNG"},
       1,
       "sngdump: --rate requires --wav\nTry 'sngdump --help' for more information.\n"},
      {{"--wav", "LINK.wav", "KNOWN.SNG"},
       2,
       "sngdump: cannot write LINK.wav: it is the same file as the input KNOWN.SNG; nothing "
       "written\n"},
      {{"--wav", "NOTES.wav", "KNOWN.SNG"},
       2,
       "sngdump: cannot write NOTES.wav: it exists and is not a WAV file; nothing written "
       "(remove it first to replace it)\n"},
      {{"--wav", "none/KNOWN.wav", "KNOWN.SNG"},
       2,
       "sngdump: cannot write none/KNOWN.wav: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = sngdump(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[1];
    EXPECT_EQ(result.err, c.err) << c.args[1];
    EXPECT_EQ(result.out, "") << c.args[1];
  }
  EXPECT_EQ(namesIn(dir_.path()),
            (std::set<std::string>{"KNOWN.MID", "KNOWN.SNG", "LINK.wav", "NOTES.wav"}));
  EXPECT_EQ(readFile(dir_.path() / "NOTES.wav"), "my notes, not a sound file\n");
}

TEST_F(SngdumpWav, AFullDiskIsAnErrorNamingTheFile) {
  // A device is written in place; /dev/full refuses every byte. Every
  // format says so in the system's words, and nothing but the listing goes
  // to standard output (libsndfile's texts said "problem with initialization
  // of the flac decoder", and for Ogg "No error defined for this error
  // number" with a complaint on standard output).
  for (const std::string name : {"FULL.wav", "FULL.flac", "FULL.ogg"}) {
    fs::create_symlink("/dev/full", dir_.path() / name);
    const ProcessResult result = sngdump({"--list", "--wav", name, "KNOWN.SNG"});
    EXPECT_EQ(result.status, 2) << name;
    EXPECT_EQ(result.err, "sngdump: cannot write " + name + ": No space left on device\n");
    EXPECT_EQ(result.out, listing_) << name;
  }
}

TEST(SngdumpWavRealSong, RendersTheTuneOfTheReadmeFromAbc2midi) {
  // The tune of docs/, through abc2midi, midiprep and notepack as a user
  // would: the rest to its end kept, its first beat holds the lead's D5 over a G major chord (G4 B4
  // D5) and the bass's G2, with a bass drum.
  if (std::system("command -v abc2midi >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "abc2midi is not installed (Debian package abcmidi)";
  }
  TempDir dir;
  fs::copy_file(fs::path(NOTEPACK_DOCS) / "harbour_lights.abc", dir.path() / "tune.abc");
  const ProcessResult made = runProcess(
      "/bin/sh",
      {"-c", "abc2midi tune.abc -o tune.mid >/dev/null && " MIDIPREP_BINARY " tune.mid TUNE.MID "
             "2>/dev/null && " NOTEPACK_BINARY " TUNE.MID >/dev/null"},
      dir.path());
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const ProcessResult result =
      runProcess(SNGDUMP_BINARY, {"--summary", "--wav", "tune.wav", "TUNE.SNG"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "sngdump: wrote tune.wav: a WAV file of 7.644 s at 44100 Hz\n");
  ASSERT_NE(result.out.find("  length: 2548 units, 7644 ms (0:07.644)\n"
                            "  rest to the end: 8 units, 24 ms (record 155)\n"),
            std::string::npos)
      << result.out;

  const Wav wav = readWav(dir.path() / "tune.wav");
  // 2548 units of 132.3 frames: the last notes' release ends within the rest.
  EXPECT_EQ(wav.samples.size(), 337100u);
  int peak = 0;
  for (std::int16_t s : wav.samples) peak = std::max(peak, std::abs(int{s}));
  EXPECT_LT(peak, 32767);

  const std::span<const float> beat = window(wav, 0.03, 8192);
  const double foreign = testing::powerAt(beat, kRate, 554.37);  // C#5, in no part
  for (const double hz : {98.00, 392.00, 493.88, 587.33}) {
    EXPECT_GT(testing::powerAt(beat, kRate, hz), 1000 * foreign) << hz << " Hz";
  }
}

}  // namespace
}  // namespace notepack::testing
