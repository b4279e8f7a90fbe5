// The note records of a song's byte stream, and what they make the driver
// play: which notes sound when, and what looks wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "song_reader.hpp"

namespace notepack::sngdump {

struct Record {
  std::int32_t delay = 0;   // units since the previous record
  std::uint8_t status = 0;  // 0x8n note-off, 0x9n note-on
  std::uint8_t note = 0;
  std::int64_t time = 0;      // units since the start
  std::size_t firstByte = 0;  // index of its first byte in the song

  bool isNoteOn() const { return (status & 0xF0) == 0x90; }
  unsigned channel() const { return status & 0x0Fu; }
};

// Splits the bytes into records. A status byte that is not a note-on or
// note-off, or a record cut off at the end, is a fault (SongError).
std::vector<Record> decodeRecords(const Song& song);

// A note from its note-on to the note-off that ends it.
struct Note {
  unsigned channel = 0;
  unsigned note = 0;
  std::int64_t start = 0;     // units
  std::int64_t end = 0;       // units; the song's end when never released
  std::size_t onRecord = 0;   // index of the note-on record
  std::size_t offRecord = 0;  // of the note-off; the record count when never released
  bool released = true;
};

// A moment with more notes sounding than the driver plays.
struct Crowd {
  std::size_t record = 0;  // the note-on that made it
  std::int64_t time = 0;   // units
  int sounding = 0;
};

struct Analysis {
  std::vector<Note> notes;             // in the order of their note-ons
  std::vector<std::size_t> strayOffs;  // note-offs of notes not sounding
  std::vector<Crowd> crowds;           // every note-on above the limit
  std::array<std::size_t, 16> noteOnsPerChannel{};
  std::int64_t length = 0;     // units up to the last record
  int peak = 0;                // most notes sounding at once
  std::size_t peakRecord = 0;  // where that first happens
};

// Follows the records as the driver plays them. A note-off ends the earliest
// sounding note of its channel and number.
Analysis analyse(const std::vector<Record>& records);

}  // namespace notepack::sngdump
