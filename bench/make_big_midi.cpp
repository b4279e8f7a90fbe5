// Writes a large format 0 MIDI file for timing the converter: a track name, a
// tempo, then alternating note-ons and note-offs, so never more than one note
// sounds. Every eighth event has a two-byte delta-time.
//   make_big_midi OUT.MID EVENTS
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

bool flush(notepack::bench::OutputFile& file, std::vector<std::uint8_t>& buffer) {
  const bool ok = file.write(buffer);
  buffer.clear();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t events = 0;
  if (argc != 3 ||
      std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), events).ec != std::errc{} ||
      events == 0 || events > 400'000'000) {
    std::fprintf(stderr, "usage: make_big_midi OUT.MID EVENTS (1 to 400000000)\n");
    return 1;
  }
  notepack::bench::OutputFile file("make_big_midi", argv[1]);
  if (!file.isOpen()) return 1;

  std::vector<std::uint8_t> out;
  constexpr std::string_view kName = "Benchmark";
  const std::vector<std::uint8_t> head = notepack::testing::join(
      {notepack::testing::meta(0, notepack::kMetaTrackName, notepack::testing::text(kName)),
       notepack::testing::tempo(0, notepack::kDefaultTempo)});
  // The track length: every event is 4 bytes, or 5 with a two-byte delta-time.
  const std::uint64_t twoByte = events / 8;
  const std::uint64_t trackLength = head.size() + events * 4 + twoByte + 4;

  out = notepack::testing::join(
      {notepack::testing::header(0, 1, 96),
       notepack::bench::trackHead(static_cast<std::uint32_t>(trackLength)), head});

  bool ok = true;
  for (std::uint64_t i = 0; i < events && ok; ++i) {
    const std::uint8_t note = static_cast<std::uint8_t>(36 + (i / 2) % 48);
    const std::uint32_t delta = i % 8 == 7 ? 200 + static_cast<std::uint32_t>(i % 1000) : i % 96;
    notepack::appendVarLength(out, delta);
    const bool on = i % 2 == 0;
    out.push_back(on ? notepack::kNoteOn : notepack::kNoteOff);
    out.push_back(note);
    out.push_back(on ? 100 : 64);
    if (out.size() >= (1u << 20)) ok = flush(file, out);
  }
  const std::vector<std::uint8_t> end = notepack::testing::endOfTrack();
  out.insert(out.end(), end.begin(), end.end());
  ok = ok && flush(file, out);
  return file.close() && ok ? 0 : 1;
}
