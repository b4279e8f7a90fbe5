/*
 * Checks how a sound format is chosen from a name and a frame count, then writes rendered songs
 * through the loaded audio module. The format tests only compare return values. The writing tests
 * render one small song into an open descriptor and judge the result by what libsndfile reads
 * back, or by the SoundError thrown.
 */
#include "wav_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "process.hpp"

namespace notepack::sngdump {
namespace {

using testing::TempDir;

TEST(SoundFormat, TheExtensionPicksTheFormat) {
  struct Case {
    std::string_view name;
    std::optional<SoundFormat> format;
  };
  // Only the last extension of the last path component counts: "a.b.flac" gives .flac, while
  // "song.wav/inside" ends in a component that has none.
  const Case cases[] = {
      {"song.wav", SoundFormat::Wav},  {"out/SONG.WAV", SoundFormat::Wav},
      {"a.b.flac", SoundFormat::Flac}, {"x.Ogg", SoundFormat::Ogg},
      {"song.mp3", std::nullopt},      {"song", std::nullopt},
      {"wav", std::nullopt},           {"song.wav/inside", std::nullopt},
      {"song.wav.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(formatForName(c.name), c.format) << c.name;
}

TEST(SoundFormat, WavOutgrowingItsSizesBecomesRf64) {
  // 16-bit mono: two bytes a frame, the RIFF size counts to 2^32 - 1 with
  // the header inside it.
  const std::int64_t fits = (std::int64_t{0xFFFFFFFF} - 4096) / 2;
  // The division rounds down, so fits is 2147481599 frames, the last count that stays WAV; one
  // more goes to RF64.
  EXPECT_EQ(fittingFormat(SoundFormat::Wav, fits), SoundFormat::Wav);
  EXPECT_EQ(fittingFormat(SoundFormat::Wav, fits + 1), SoundFormat::Rf64);
  EXPECT_EQ(fittingFormat(SoundFormat::Wav, std::int64_t{1} << 40), SoundFormat::Rf64);
  EXPECT_EQ(fittingFormat(SoundFormat::Flac, std::int64_t{1} << 40), SoundFormat::Flac);
  EXPECT_EQ(fittingFormat(SoundFormat::Ogg, std::int64_t{1} << 40), SoundFormat::Ogg);
}

Analysis twoNotes() {
  Analysis a;
  a.notes = {{0, 60, 0, 100, 0, true}, {9, 38, 50, 60, 2, true}};
  a.length = 100;
  return a;
}

// What libsndfile reads back from a written file.
SF_INFO readBack(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // A check that returns from the function cannot be used here, since it has a value to return;
  // hence the null test before closing.
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file != nullptr) sf_close(file);
  return info;
}

TEST(WriteSound, EachFormatHoldsEveryFrameAtItsRate) {
  struct Case {
    SoundFormat format;
    unsigned rate;
    int libraryFormat;
  };
  const Case cases[] = {
      {SoundFormat::Wav, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SoundFormat::Rf64, 22050, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {SoundFormat::Flac, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SoundFormat::Ogg, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
  };
  TempDir dir;
  const SoundWriter writer(soundModulePath());
  for (const Case& c : cases) {
    const std::filesystem::path path = dir.path() / "out";
    // Every case reuses the same name, so the file is cut to nothing first and no bytes of a
    // longer predecessor stay behind.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const Analysis song = twoNotes();
    // Writing drains the renderer, so each case needs a new one.
    AudioRenderer renderer(song, c.rate);
    writer.write(fd, c.format, renderer);
    ::close(fd);
    const SF_INFO info = readBack(path);
    EXPECT_EQ(info.format, c.libraryFormat) << c.rate;
    EXPECT_EQ(info.samplerate, static_cast<int>(c.rate));
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, renderer.totalFrames()) << c.rate;
    EXPECT_EQ(renderer.framesDone(), renderer.totalFrames());
  }
}

TEST(WriteSound, AFullDiskIsAnError) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  const Analysis song = twoNotes();
  AudioRenderer renderer(song, 44100);
  try {
    // The writer is a temporary, destroyed before the handler runs; the error holds its message in
    // its own string, which stays readable.
    SoundWriter(soundModulePath()).write(fd, SoundFormat::Wav, renderer);
    ADD_FAILURE() << "writing to a full disk went through";
  } catch (const SoundError& e) {
    EXPECT_NE(e.message.find("No space left on device"), std::string::npos) << e.message;
  }
  ::close(fd);
}

}  // namespace
}  // namespace notepack::sngdump
