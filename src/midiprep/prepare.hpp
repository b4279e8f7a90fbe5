// Turns a parsed MIDI file into the one track that the converter reads
// right: the tracks merged in time order, notes as complete note-on and
// note-off events, the few meta events it knows, and either exact timing in
// driver units (retime) or the file's own ticks and tempos.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::midiprep {

struct PrepareOptions {
  bool retime = true;  // else keep ticks, division and tempo events
};

// An event of the prepared track: its time in output ticks and its bytes,
// status included.
struct OutEvent {
  std::uint64_t time = 0;
  std::vector<std::uint8_t> bytes;
};

// A place where the converter's count of sounding notes goes above 7.
struct Overflow {
  std::string place;  // time in seconds, bar and beat
  int sounding = 0;
  std::vector<std::string> notes;  // the sounding notes by name
};

struct Prepared {
  std::uint16_t division = 1;
  std::vector<OutEvent> events;  // in order; the end-of-track is not among them
  std::uint64_t endTime = 0;
  std::map<std::string, std::size_t> dropped;  // per kind of event
  std::vector<std::string> warnings;
  std::vector<Overflow> overflows;
  int peak = 0;           // the converter's largest count of sounding notes
  std::size_t notes = 0;  // note events written
  std::string gap;        // where a delay is too long for a song file, if anywhere
};

Prepared prepare(const MidiFile& file, const PrepareOptions& options);
// The same from a timeline already made (and perhaps fitted) of a file of
// this division.
Prepared prepare(const Timeline& timeline, std::uint16_t division, const PrepareOptions& options);

// The file bytes: format 0, one track, no running status.
std::vector<std::uint8_t> writeFormat0(const Prepared& prepared);

}  // namespace notepack::midiprep
