// A full reader of Standard MIDI Files of format 0, 1 and 2: running status
// (also across meta and system-exclusive events, as files in the wild use
// it), system-exclusive events with their lengths, meta events, and every
// channel message with its own number of data bytes. Faults that players get
// past are tolerated with a warning; the rest refuse the file.
//
// The file is read as a stream, a byte at a time from fixed blocks, and
// refused at the first byte that cannot belong to a MIDI file: nothing is
// held but the events themselves, 32 bytes each, and the bytes of the meta
// and system-exclusive events in one buffer of the file; or, for a reader
// that takes the events in order, only the bytes of the tracks, about four
// an event, from which HeldEvents decodes them again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_input.hpp"
#include "smf.hpp"

namespace notepack {

enum class EventKind : std::uint8_t { kChannel, kMeta, kSysex };

// The data bytes of a channel message, read as data[0] and data[1]. Not a
// range, so that it is never taken for the data of a meta event.
struct ChannelData {
  std::uint8_t bytes[2] = {0, 0};

  std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
};

struct Event {
  std::uint64_t tick = 0;    // from the start of its track
  std::uint64_t offset = 0;  // byte offset of the event in the file
  // Meta and system-exclusive events: where their bytes stand in
  // MidiFile::payloads, and how many there are (see MidiFile::bytesOf).
  std::uint32_t payloadStart = 0;
  std::uint32_t payloadLength = 0;
  std::uint16_t track = 0;  // 0-based
  EventKind kind = EventKind::kChannel;
  std::uint8_t status = 0;    // channel status, kMetaStatus, kSysexStatus or kSysexEscapeStatus
  std::uint8_t metaType = 0;  // for meta events
  // Channel messages: their data bytes; the second is 0 for the messages
  // that have one (program change, channel pressure).
  ChannelData data;

  std::uint8_t type() const { return status & 0xF0; }  // kNoteOff to kPitchBend
  std::uint8_t channel() const { return status & 0x0F; }
  // Data bytes of a channel message: 1 or 2.
  int dataLength() const { return type() == kProgramChange || type() == kChannelPressure ? 1 : 2; }
  bool isNoteOn() const { return kind == EventKind::kChannel && type() == kNoteOn && data[1] != 0; }
  // A note-off, or a note-on of velocity 0, which means the same.
  bool isNoteOff() const {
    return kind == EventKind::kChannel &&
           (type() == kNoteOff || (type() == kNoteOn && data[1] == 0));
  }
  bool isMeta(std::uint8_t t) const { return kind == EventKind::kMeta && metaType == t; }
};

// Events are what a reader holds per event of a file; keep them this small.
static_assert(sizeof(Event) <= 32);

struct Track {
  std::vector<Event> events;  // without the end-of-track event
  std::uint64_t endTick = 0;  // the tick of its end-of-track (or last event)
  // Where its events stand in the file, how many there are (kept or not)
  // and where its chunk says it ends: what a second read of them needs.
  std::uint64_t eventsStart = 0;
  std::size_t eventCount = 0;
  std::uint64_t chunkEnd = 0;
  // In a held file: where the bytes of its events stand in
  // MidiFile::payloads, from its first event to where the reader stopped.
  std::size_t heldStart = 0;
  std::size_t heldEnd = 0;
};

struct MidiFile {
  std::uint16_t format = 0;
  std::uint16_t division = 0;  // ticks per quarter note
  std::vector<Track> tracks;
  // The bytes of every meta and system-exclusive event, one after another;
  // in a held file, the bytes of every track's events, as in the file.
  std::vector<std::uint8_t> payloads;
  // The tracks are held as bytes (holdMidiFile): their event lists are
  // empty, and their events are decoded as they are walked.
  bool held = false;

  // The data of a meta or system-exclusive event (after its length); empty
  // for a channel message, whose data bytes stand in the event.
  std::span<const std::uint8_t> bytesOf(const Event& e) const {
    return {payloads.data() + e.payloadStart, e.payloadLength};
  }
};

// The tempo that `e` sets: none unless it is a tempo event whose data holds
// the three bytes of one. Players ignore a shorter one, and so do the tools.
// The same of an event whose data is `data`.
inline std::optional<std::uint32_t> usableTempo(const Event& e,
                                                std::span<const std::uint8_t> data) {
  if (!e.isMeta(kMetaTempo) || data.size() < 3) return std::nullopt;
  return tempoOf(data.data());
}
inline std::optional<std::uint32_t> usableTempo(const MidiFile& file, const Event& e) {
  return e.isMeta(kMetaTempo) ? usableTempo(e, file.bytesOf(e)) : std::nullopt;
}

// A file that cannot be read as a Standard MIDI File.
struct MidiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the file from the stream; tolerated faults are added to `warnings`,
// each naming the track, the byte offset and the tick. Throws MidiError at
// the first fault that it does not tolerate, having read no further.
MidiFile parseMidiFile(InStream& in, std::vector<std::string>& warnings);
MidiFile parseMidiFile(std::span<const std::uint8_t> bytes, std::vector<std::string>& warnings);

// Reads and checks the file as parseMidiFile does, faults and warnings
// alike, but keeps no event, nor the bytes of any: each track's place and
// count, for a reader that then takes its events one at a time.
MidiFile scanMidiFile(InStream& in, std::vector<std::string>& warnings);

// Reads and checks the file as parseMidiFile does, faults and warnings
// alike, but keeps each track's events as the bytes they were read from, in
// `payloads`: about four bytes an event, where parseMidiFile takes 32.
// HeldEvents and the timeline's walk decode them again as they go; the
// events they hand over equal parseMidiFile's, their data in `payloads`.
MidiFile holdMidiFile(InStream& in, std::vector<std::string>& warnings);

// The events of one track of a held file, decoded one at a time from its
// bytes, which were checked when they were read.
class HeldEvents {
 public:
  // `file` must outlive the reader; `track` is the track's place.
  HeldEvents(const MidiFile& file, std::size_t track);

  // The next event, and false after the track's last.
  bool next(Event& e) {
    if (left_ == 0) return false;
    --left_;
    decode(e);
    return true;
  }
  // Events not yet handed over.
  std::size_t left() const { return left_; }

 private:
  void decode(Event& e);
  std::uint8_t byte() {
    if (at_ >= end_) overrun(at_);
    return bytes_[at_++];
  }
  std::uint32_t varLength();
  // The bytes were checked as they were read, so an event that runs past
  // the track's end is a fault of this reader, not of the file; still it is
  // refused rather than read past.
  [[noreturn]] void overrun(std::size_t at) const;

  const std::uint8_t* bytes_;  // the file's payloads
  std::size_t at_;             // the next byte's place there
  std::size_t end_;            // the track's end there
  std::uint64_t fileOffset_;   // of the track's first event, less its place
  std::size_t left_;
  std::uint64_t tick_ = 0;
  std::uint8_t running_ = 0;
  std::uint16_t track_;
};

// The events of one track of a file that scanMidiFile has read, one at a
// time, from a stream that stands at the track's first event: as
// parseMidiFile reads them, with the same faults.
class TrackEventReader {
 public:
  // `in` must outlive the reader; `track` is the scanned track, `index` its
  // place among the file's tracks.
  TrackEventReader(InStream& in, const Track& track, std::size_t index);
  ~TrackEventReader();
  TrackEventReader(const TrackEventReader&) = delete;
  TrackEventReader& operator=(const TrackEventReader&) = delete;

  // The next event; false after the track's last.
  bool next(Event& e);
  // The data of the meta or system-exclusive event last read.
  std::span<const std::uint8_t> bytesOf(const Event& e) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t end_ = 0;
};

}  // namespace notepack
