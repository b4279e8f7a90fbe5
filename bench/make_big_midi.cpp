// Writes a large MIDI file for timing the converter and the companions: a
// track name, a tempo, then alternating note-ons and note-offs, so never more
// than one note sounds in a track. Every eighth event has a two-byte
// delta-time. With TRACKS above 1 the events are dealt among that many
// tracks of a format 1 file, each on a channel of its own and played side by
// side, so that a reader merges them as it would a sequencer's file.
//   make_big_midi OUT.MID EVENTS [TRACKS]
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

bool readCount(const char* text, std::uint64_t& value) {
  return std::from_chars(text, text + std::strlen(text), value).ec == std::errc{};
}

// One track of `events` events on `channel`, after `head` (the first
// track's name and tempo).
bool writeTrack(notepack::bench::OutputFile& file, std::uint64_t events, std::uint8_t channel,
                const std::vector<std::uint8_t>& head) {
  // Every event is 4 bytes, or 5 with a two-byte delta-time.
  const std::uint64_t twoByte = events / 8;
  const std::uint64_t trackLength = head.size() + events * 4 + twoByte + 4;
  std::vector<std::uint8_t> out = notepack::testing::join(
      {notepack::bench::trackHead(static_cast<std::uint32_t>(trackLength)), head});
  bool ok = true;
  for (std::uint64_t i = 0; i < events && ok; ++i) {
    const std::uint8_t note = static_cast<std::uint8_t>(36 + (i / 2) % 48);
    const std::uint32_t delta = i % 8 == 7 ? 200 + static_cast<std::uint32_t>(i % 1000) : i % 96;
    notepack::appendVarLength(out, delta);
    const bool on = i % 2 == 0;
    out.push_back(
        static_cast<std::uint8_t>((on ? notepack::kNoteOn : notepack::kNoteOff) | channel));
    out.push_back(note);
    out.push_back(on ? 100 : 64);
    if (out.size() >= (1u << 20)) ok = flush(file, out);
  }
  const std::vector<std::uint8_t> end = notepack::testing::endOfTrack();
  out.insert(out.end(), end.begin(), end.end());
  return ok && flush(file, out);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t events = 0;
  std::uint64_t tracks = 1;
  if ((argc != 3 && argc != 4) || !readCount(argv[2], events) || events == 0 ||
      events > 400'000'000 ||
      (argc == 4 &&
       (!readCount(argv[3], tracks) || tracks == 0 || tracks > 16 || events < tracks * 2))) {
    std::fprintf(stderr,
                 "usage: make_big_midi OUT.MID EVENTS [TRACKS] (1 to 400000000 events, 1 to 16 "
                 "tracks of two events or more)\n");
    return 1;
  }
  notepack::bench::OutputFile file("make_big_midi", argv[1]);
  if (!file.isOpen()) return 1;

  constexpr std::string_view kName = "Benchmark";
  const std::vector<std::uint8_t> head = notepack::testing::join(
      {notepack::testing::meta(0, notepack::kMetaTrackName, notepack::testing::text(kName)),
       notepack::testing::tempo(0, notepack::kDefaultTempo)});
  std::vector<std::uint8_t> out =
      notepack::testing::header(tracks == 1 ? 0 : 1, static_cast<std::uint16_t>(tracks), 96);
  bool ok = flush(file, out);
  // An even share for each track, so that every note ends in its track.
  const std::uint64_t share = events / tracks / 2 * 2;
  for (std::uint64_t t = 0; t < tracks && ok; ++t) {
    const std::uint64_t count = t == 0 ? events - share * (tracks - 1) : share;
    ok = writeTrack(file, count, static_cast<std::uint8_t>(t),
                    t == 0 ? head : std::vector<std::uint8_t>{});
  }
  return file.close() && ok ? 0 : 1;
}
