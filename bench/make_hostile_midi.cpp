// Writes the format 0 files that once made the readers slow or unbounded, at
// any size, for timing them:
//   make_hostile_midi OUT.MID all-keys INSTANTS   every channel and note
//       sounding (2048 notes), then INSTANTS controllers a tick apart, then
//       every note released
//   make_hostile_midi OUT.MID one-key INSTANTS    the same with one note
//   make_hostile_midi OUT.MID crowd NOTES         a note-on, then NOTES - 1
//       note-ons in its running status a tick apart, none released
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "output_file.hpp"
#include "smf.hpp"
#include "vlq.hpp"

namespace {

void channelEvent(std::vector<std::uint8_t>& out, std::uint32_t delta,
                  std::initializer_list<std::uint8_t> bytes) {
  notepack::appendVarLength(out, delta);
  out.insert(out.end(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 0;
  const std::string_view kind = argc == 4 ? argv[2] : "";
  if (argc != 4 || (kind != "all-keys" && kind != "one-key" && kind != "crowd") ||
      std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), count).ec != std::errc{} ||
      count == 0 || count > 100'000'000) {
    std::fprintf(
        stderr, "usage: make_hostile_midi OUT.MID all-keys|one-key|crowd COUNT (1 to 100000000)\n");
    return 1;
  }
  std::vector<std::uint8_t> track;
  if (kind == "crowd") {
    channelEvent(track, 0, {notepack::kNoteOn, 0, 100});
    for (std::uint64_t i = 1; i < count; ++i) {
      channelEvent(track, 1, {static_cast<std::uint8_t>(i * 7 % 128), 100});
    }
  } else {
    const unsigned keys = kind == "all-keys" ? notepack::kNoteKeys : 1;
    for (unsigned key = 0; key < keys; ++key) {
      channelEvent(track, 0,
                   {static_cast<std::uint8_t>(notepack::kNoteOn | notepack::keyChannel(key)),
                    static_cast<std::uint8_t>(notepack::keyNote(key)), 100});
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      channelEvent(track, 1, {notepack::kControlChange, 7, static_cast<std::uint8_t>(i % 128)});
    }
    for (unsigned key = 0; key < keys; ++key) {
      channelEvent(track, key == 0 ? 1 : 0,
                   {static_cast<std::uint8_t>(notepack::kNoteOff | notepack::keyChannel(key)),
                    static_cast<std::uint8_t>(notepack::keyNote(key)), 64});
    }
  }
  const std::vector<std::uint8_t> end = notepack::testing::endOfTrack();
  track.insert(track.end(), end.begin(), end.end());

  notepack::bench::OutputFile file("make_hostile_midi", argv[1]);
  if (!file.isOpen()) return 1;
  const bool ok =
      file.write(notepack::testing::header(0, 1, 96)) &&
      file.write(notepack::bench::trackHead(static_cast<std::uint32_t>(track.size()))) &&
      file.write(track);
  return file.close() && ok ? 0 : 1;
}
