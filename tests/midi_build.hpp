// Builds Standard MIDI File bytes for tests: chunks, events and whole files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "delay.hpp"
#include "smf.hpp"
#include "vlq.hpp"

namespace notepack::testing {

using Bytes = std::vector<std::uint8_t>;

inline void appendBig(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void appendText(Bytes& out, std::string_view text) {
  // A byte at a time: g++ 12 at -O3 takes an insert of chars into the byte
  // vector for an overflow that cannot happen.
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// The bytes as text, to write to a file or compare with one read back.
inline std::string asText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The header chunk; `length` is what its length field claims.
inline Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division,
                    std::uint32_t length = 6) {
  Bytes out;
  appendText(out, kHeaderChunkType);
  appendBig(out, length, 4);
  appendBig(out, format, 2);
  appendBig(out, tracks, 2);
  appendBig(out, division, 2);
  return out;
}

// A track chunk holding `events`, with its true length.
inline Bytes track(const Bytes& events) {
  Bytes out;
  appendText(out, kTrackChunkType);
  appendBig(out, static_cast<std::uint32_t>(events.size()), 4);
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

// A delta-time followed by the event's bytes as given.
inline Bytes event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
  Bytes out;
  appendVarLength(out, delta);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

inline Bytes meta(std::uint32_t delta, std::uint8_t type, const Bytes& data) {
  Bytes out = event(delta, {kMetaStatus, type});
  appendVarLength(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
inline Bytes noteOn(std::uint32_t delta, std::uint8_t note, std::uint8_t velocity = 100,
                    std::uint8_t channel = 0) {
  return event(delta, {static_cast<std::uint8_t>(kNoteOn | channel), note, velocity});
}
inline Bytes noteOff(std::uint32_t delta, std::uint8_t note, std::uint8_t velocity = 64,
                     std::uint8_t channel = 0) {
  return event(delta, {static_cast<std::uint8_t>(kNoteOff | channel), note, velocity});
}
inline Bytes tempo(std::uint32_t delta, std::uint32_t microseconds) {
  Bytes data;
  appendBig(data, microseconds, 3);
  return meta(delta, kMetaTempo, data);
}
// The tempo event that starts every retimed file: one driver unit a quarter
// note, at its division of 1 one unit a tick.
inline Bytes retimedTempo() {
  return tempo(0, kUnitMicroseconds);
}
inline Bytes endOfTrack(std::uint32_t delta = 0) {
  return meta(delta, kMetaEndOfTrack, {});
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A whole format 0 file with one track.
inline Bytes smf0(std::uint16_t division, std::initializer_list<Bytes> events) {
  return join({header(0, 1, division), track(join(events))});
}

// The chunk that midiprep writes after the track of every file it makes,
// its mark: type "Prep", 8 bytes, "midiprep".
inline Bytes preparedMark() {
  Bytes out;
  appendText(out, "Prep");
  appendBig(out, 8, 4);
  appendText(out, "midiprep");
  return out;
}

// A whole file as midiprep writes it: format 0, one track, the mark.
inline Bytes prepared0(std::uint16_t division, std::initializer_list<Bytes> events) {
  return join({header(0, 1, division), track(join(events)), preparedMark()});
}

}  // namespace notepack::testing
