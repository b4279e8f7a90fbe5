// A full reader of Standard MIDI Files of format 0, 1 and 2: running status
// (also across meta and system-exclusive events, as files in the wild use
// it), system-exclusive events with their lengths, meta events, and every
// channel message with its own number of data bytes. Faults that players get
// past are tolerated with a warning; the rest refuse the file.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace notepack {

enum class EventKind { kChannel, kMeta, kSysex };

struct Event {
  std::uint64_t tick = 0;  // from the start of its track
  EventKind kind = EventKind::kChannel;
  std::uint8_t status = 0;         // channel status, 0xFF for meta, 0xF0 or 0xF7 for sysex
  std::uint8_t metaType = 0;       // for meta events
  std::vector<std::uint8_t> data;  // data bytes (channel), or the event's data
  std::size_t track = 0;           // 0-based
  std::size_t offset = 0;          // byte offset of the event in the file

  std::uint8_t type() const { return status & 0xF0; }
  std::uint8_t channel() const { return status & 0x0F; }
  bool isNoteOn() const { return kind == EventKind::kChannel && type() == 0x90 && data[1] != 0; }
  // A note-off, or a note-on of velocity 0, which means the same.
  bool isNoteOff() const {
    return kind == EventKind::kChannel && (type() == 0x80 || (type() == 0x90 && data[1] == 0));
  }
  bool isMeta(std::uint8_t t) const { return kind == EventKind::kMeta && metaType == t; }
};

struct Track {
  std::vector<Event> events;  // without the end-of-track event
  std::uint64_t endTick = 0;  // the tick of its end-of-track (or last event)
};

struct MidiFile {
  std::uint16_t format = 0;
  std::uint16_t division = 0;  // ticks per quarter note
  std::vector<Track> tracks;
};

// A file that cannot be read as a Standard MIDI File.
struct MidiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the file; tolerated faults are added to `warnings`, each naming the
// track, the byte offset and the tick.
MidiFile parseMidiFile(std::span<const std::uint8_t> bytes, std::vector<std::string>& warnings);

}  // namespace notepack
