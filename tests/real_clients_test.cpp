// The real-client songs themselves: each program turns its source into the
// same MIDI file on every run, and each song sounds more than 7 notes at once,
// so that the converter refuses it as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.hpp"
#include "real_clients.hpp"

namespace notepack::testing {
namespace {

class RealClient : public ::testing::TestWithParam<RealClientSong> {};

TEST_P(RealClient, MakesTheSameFileEveryRunAndNeedsFitting) {
  const RealClientSong& song = GetParam();
  if (const std::string why = missingClient(song); !why.empty()) GTEST_SKIP() << why;
  TempDir first;
  TempDir second;
  const std::string midi = readFile(makeClientMidi(first, song));
  ASSERT_FALSE(midi.empty());
  EXPECT_EQ(readFile(makeClientMidi(second, song)), midi) << song.command << " is not repeatable";

  const ProcessResult refused = runProcess(MIDIPREP_BINARY, {song.midiFile, "P.MID"}, first.path());
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(first.path() / "P.MID"));

  // Written anyway, the file is what the converter refuses for its notes at once.
  const ProcessResult written =
      runProcess(MIDIPREP_BINARY, {"--allow-overflow", song.midiFile, "P.MID"}, first.path());
  ASSERT_EQ(written.status, 0) << written.err;
  const ProcessResult converted = runProcess(NOTEPACK_BINARY, {"P.MID"}, first.path());
  EXPECT_EQ(converted.status, 3);
  EXPECT_NE(converted.out.find("Exceeds SNES polyphonic limits!"), std::string::npos)
      << converted.out.substr(0, 400);
}

std::string songName(const ::testing::TestParamInfo<RealClientSong>& info) {
  return info.param.program;
}

INSTANTIATE_TEST_SUITE_P(Songs, RealClient, ::testing::ValuesIn(realClientSongs()), songName);

}  // namespace
}  // namespace notepack::testing
