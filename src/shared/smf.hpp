// Facts of the Standard MIDI File format that every tool uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace notepack {

// Microseconds per quarter note before a file's first tempo event: the
// format's default of 120 beats a minute.
inline constexpr std::uint32_t kDefaultTempo = 500000;

// The microseconds per quarter note in the three data bytes of a tempo event.
inline std::uint32_t tempoOf(const std::uint8_t* data) {
  return std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
}

// Channel and note number together, below 2048: what pairs a note-off with
// the note it ends, and an index into a table of all the notes there are.
inline constexpr unsigned kNoteKeys = 16 * 128;
inline constexpr unsigned noteKey(unsigned channel, unsigned note) {
  return channel << 7 | note;
}

// Where an event stands in a file, as messages name it: "track 1, offset 38,
// tick 192" (tracks counted from 1, the offset in bytes from the file's start).
inline std::string eventPlace(std::size_t track, std::uint64_t offset, std::uint64_t tick) {
  return "track " + std::to_string(track + 1) + ", offset " + std::to_string(offset) + ", tick " +
         std::to_string(tick);
}

// The chunk that midiprep writes after the track of every file it makes, by
// which it knows a file of its own that it may replace. Readers of the format
// skip chunks of a type they do not know; the converter reads only the first
// track, and this project's reader skips this chunk without a word.
inline constexpr std::string_view kPreparedMarkType = "Prep";
inline constexpr std::string_view kPreparedMarkData = "midiprep";

}  // namespace notepack
