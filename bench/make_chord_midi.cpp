// Writes a format 0 MIDI file that keeps the sound driver at its limit for
// timing the audio preview: a chord of seven notes on seven channels every
// quarter second, each chord released as the next one starts.
//   make_chord_midi OUT.MID MINUTES
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.hpp"
#include "smf.hpp"
#include "vlq.hpp"

int main(int argc, char** argv) {
  unsigned minutes = 0;
  if (argc != 3 ||
      std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), minutes).ec != std::errc{} ||
      minutes == 0 || minutes > 600) {
    std::fprintf(stderr, "usage: make_chord_midi OUT.MID MINUTES (1 to 600)\n");
    return 1;
  }
  // Division 96 at 120 beats a minute: 48 ticks are a quarter second.
  constexpr std::uint32_t kChordTicks = 48;
  constexpr unsigned kVoices = 7;
  const unsigned chords = minutes * 240;
  std::vector<std::uint8_t> events = notepack::testing::tempo(0, notepack::kDefaultTempo);
  const auto keyOf = [](unsigned chord, unsigned voice) {
    // A bass line under six voices, moving through the keys so that every
    // wave table and both ends of the range are read.
    if (voice == 0) return static_cast<std::uint8_t>(28 + chord % 20);
    return static_cast<std::uint8_t>(48 + (chord * 5 + voice * 7) % 60);
  };
  for (unsigned chord = 0; chord < chords; ++chord) {
    for (unsigned voice = 0; voice < kVoices; ++voice) {
      if (chord > 0) {
        notepack::appendVarLength(events, voice == 0 ? kChordTicks : 0);
        events.push_back(static_cast<std::uint8_t>(notepack::kNoteOff | voice));
        events.push_back(keyOf(chord - 1, voice));
        events.push_back(64);
      }
    }
    for (unsigned voice = 0; voice < kVoices; ++voice) {
      notepack::appendVarLength(events, 0);
      events.push_back(static_cast<std::uint8_t>(notepack::kNoteOn | voice));
      events.push_back(keyOf(chord, voice));
      events.push_back(100);
    }
  }
  for (unsigned voice = 0; voice < kVoices; ++voice) {
    notepack::appendVarLength(events, voice == 0 ? kChordTicks : 0);
    events.push_back(static_cast<std::uint8_t>(notepack::kNoteOff | voice));
    events.push_back(keyOf(chords - 1, voice));
    events.push_back(64);
  }
  const std::vector<std::uint8_t> end = notepack::testing::endOfTrack();
  events.insert(events.end(), end.begin(), end.end());

  const std::vector<std::uint8_t> out = notepack::testing::join(
      {notepack::testing::header(0, 1, 96), notepack::testing::track(events)});
  notepack::bench::OutputFile file("make_chord_midi", argv[1]);
  if (!file.isOpen()) return 1;
  const bool ok = file.write(out);
  return file.close() && ok ? 0 : 1;
}
