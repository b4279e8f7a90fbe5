// Writes a format 1 MIDI file that needs fitting, for timing midiprep --fit:
// ten tracks, one channel each (the tenth the drum channel 9), each keeping
// up to three overlapping notes of one to three eighths, so that up to 30
// notes sound at once.
//   make_crowded_midi OUT.MID NOTES
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.hpp"
#include "smf.hpp"
#include "vlq.hpp"

namespace {

constexpr unsigned kTracks = 10;
constexpr std::uint32_t kEighth = 48;  // ticks, at division 96

struct Edge {
  std::uint32_t tick;
  bool on;
  std::uint8_t key;
};

// One track's chunk: a note every eighth, its length from a small
// generator, and at most three sounding at once.
std::vector<std::uint8_t> trackChunk(unsigned track, std::uint64_t notes) {
  const std::uint8_t channel = track == kTracks - 1 ? 9 : static_cast<std::uint8_t>(track);
  std::vector<Edge> edges;
  edges.reserve(notes * 2);
  std::uint32_t state = 12345 + track * 977;
  for (std::uint64_t k = 0; k < notes; ++k) {
    state = state * 1103515245u + 12345u;
    const std::uint32_t start = static_cast<std::uint32_t>(k) * kEighth + track;
    const std::uint32_t length = kEighth * (1 + (state >> 16) % 3) - 1;
    const auto key = static_cast<std::uint8_t>(36 + (k * 7 + track * 5) % 48);
    edges.push_back({start, true, key});
    edges.push_back({start + length, false, key});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.on < b.on;
  });
  std::vector<std::uint8_t> events;
  if (track == 0) events = notepack::testing::tempo(0, notepack::kDefaultTempo);
  std::uint32_t now = 0;
  for (const Edge& e : edges) {
    notepack::appendVarLength(events, e.tick - now);
    now = e.tick;
    events.push_back(
        static_cast<std::uint8_t>((e.on ? notepack::kNoteOn : notepack::kNoteOff) | channel));
    events.push_back(e.key);
    events.push_back(e.on ? 100 : 64);
  }
  const std::vector<std::uint8_t> end = notepack::testing::endOfTrack();
  events.insert(events.end(), end.begin(), end.end());
  return notepack::testing::track(events);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t notes = 0;
  if (argc != 3 ||
      std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), notes).ec != std::errc{} ||
      notes < kTracks || notes > 40'000'000) {
    std::fprintf(stderr, "usage: make_crowded_midi OUT.MID NOTES (10 to 40000000)\n");
    return 1;
  }
  notepack::bench::OutputFile file("make_crowded_midi", argv[1]);
  if (!file.isOpen()) return 1;
  bool ok = file.write(notepack::testing::header(1, kTracks, 96));
  for (unsigned t = 0; t < kTracks && ok; ++t) ok = file.write(trackChunk(t, notes / kTracks));
  return file.close() && ok ? 0 : 1;
}
