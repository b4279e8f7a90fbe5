// Facts of the Standard MIDI File format that every tool uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace notepack {

// The types of the format's two chunks, the first four bytes of each: the
// header, and a track.
inline constexpr std::string_view kHeaderChunkType = "MThd";
inline constexpr std::string_view kTrackChunkType = "MTrk";

// The status byte of every meta event, and the two that start a
// system-exclusive event (the second for a continuation or an escape).
inline constexpr std::uint8_t kMetaStatus = 0xFF;
inline constexpr std::uint8_t kSysexStatus = 0xF0;
inline constexpr std::uint8_t kSysexEscapeStatus = 0xF7;

// The kinds of channel message: the high nibble of the status byte, whose
// low nibble is the channel. Status bytes start at kNoteOff; a smaller byte
// is data.
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kKeyPressure = 0xA0;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kChannelPressure = 0xD0;
inline constexpr std::uint8_t kPitchBend = 0xE0;

// The type byte of a meta event, which follows its status byte.
inline constexpr std::uint8_t kMetaSequenceNumber = 0x00;
inline constexpr std::uint8_t kMetaText = 0x01;
inline constexpr std::uint8_t kMetaCopyright = 0x02;
inline constexpr std::uint8_t kMetaTrackName = 0x03;
inline constexpr std::uint8_t kMetaInstrumentName = 0x04;
inline constexpr std::uint8_t kMetaLyric = 0x05;
inline constexpr std::uint8_t kMetaMarker = 0x06;
inline constexpr std::uint8_t kMetaCuePoint = 0x07;
inline constexpr std::uint8_t kMetaChannelPrefix = 0x20;
inline constexpr std::uint8_t kMetaPort = 0x21;
inline constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr std::uint8_t kMetaTempo = 0x51;
inline constexpr std::uint8_t kMetaSmpteOffset = 0x54;
inline constexpr std::uint8_t kMetaTimeSignature = 0x58;
inline constexpr std::uint8_t kMetaKeySignature = 0x59;
inline constexpr std::uint8_t kMetaSequencerSpecific = 0x7F;

// Microseconds per quarter note before a file's first tempo event: the
// format's default of 120 beats a minute.
inline constexpr std::uint32_t kDefaultTempo = 500000;

// The microseconds per quarter note in the three data bytes of a tempo event.
inline std::uint32_t tempoOf(const std::uint8_t* data) {
  return std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
}

// The three data bytes of a tempo event that sets `microseconds` (below
// 2^24) per quarter note.
inline constexpr std::array<std::uint8_t, 3> tempoData(std::uint32_t microseconds) {
  return {static_cast<std::uint8_t>(microseconds >> 16),
          static_cast<std::uint8_t>(microseconds >> 8), static_cast<std::uint8_t>(microseconds)};
}

// A time signature: beats to the bar, and the beat as a power of two (2 for
// a quarter note, 3 for an eighth).
struct TimeSignature {
  std::uint8_t numerator = 4;
  std::uint8_t denominatorPower = 2;
};

// The signature in a time signature event's data; none when the data is too
// short, the numerator 0 or the denominator above 64, which players ignore.
inline std::optional<TimeSignature> usableTimeSignature(std::span<const std::uint8_t> data) {
  if (data.size() < 2 || data[0] == 0 || data[1] > 6) return std::nullopt;
  return TimeSignature{data[0], data[1]};
}

// Channel and note number together, below 2048: what pairs a note-off with
// the note it ends, and an index into a table of all the notes there are.
inline constexpr unsigned kNoteKeys = 16 * 128;
inline constexpr unsigned noteKey(unsigned channel, unsigned note) {
  return channel << 7 | note;
}
// The channel and the note number of a key, back again.
inline constexpr unsigned keyChannel(unsigned key) {
  return key >> 7;
}
inline constexpr unsigned keyNote(unsigned key) {
  return key & 0x7Fu;
}

// The chunk that midiprep writes after the track of every file it makes, by
// which it knows a file of its own that it may replace. Readers of the format
// skip chunks of a type they do not know; the converter reads only the first
// track, and this project's reader skips this chunk without a word.
inline constexpr std::string_view kPreparedMarkType = "Prep";
inline constexpr std::string_view kPreparedMarkData = "midiprep";

}  // namespace notepack
