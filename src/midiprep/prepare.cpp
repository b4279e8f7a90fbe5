#include "prepare.hpp"

#include <algorithm>
#include <cstdio>

#include "bar_beat.hpp"
#include "delay.hpp"
#include "hex.hpp"
#include "note_names.hpp"
#include "smf.hpp"
#include "smf_timeline.hpp"
#include "sound_driver.hpp"
#include "vlq.hpp"

namespace notepack::midiprep {
namespace {

// The output tempo of a retimed file: with division 1, one tick is one unit.
constexpr std::uint32_t kRetimeTempo = kUnitMicroseconds;
// Meta events of these lengths and longer are dropped: the converter reads
// their one-byte lengths wrong.
constexpr std::size_t kLongMeta = 128;
// The longest delta-time of a MIDI file: four bytes of seven bits.
constexpr std::uint64_t kLongestDelta = 0x0FFFFFFF;

bool isTempo(const Event& e) {
  return e.isMeta(0x51) && e.data.size() >= 3;
}

// Meta events that the converter knows and reads right.
bool keptMeta(const Event& e, bool retime) {
  if (e.kind != EventKind::kMeta || e.data.size() >= kLongMeta) return false;
  if (e.metaType == 0x51) return !retime && e.data.size() >= 3;
  return e.metaType == 0x03 || e.metaType == 0x58 || e.metaType == 0x54;
}

std::string kindName(const Event& e) {
  if (e.kind == EventKind::kSysex) return "system exclusive";
  if (e.kind == EventKind::kMeta) {
    switch (e.metaType) {
      case 0x00:
        return "sequence number";
      case 0x01:
        return "text";
      case 0x02:
        return "copyright";
      case 0x03:
        return "track name of 128 bytes or more";
      case 0x04:
        return "instrument name";
      case 0x05:
        return "lyric";
      case 0x06:
        return "marker";
      case 0x07:
        return "cue point";
      case 0x20:
        return "channel prefix";
      case 0x21:
        return "port";
      case 0x51:
        return "tempo";
      case 0x59:
        return "key signature";
      case 0x7F:
        return "sequencer-specific";
      default:
        return "meta " + hexByte(e.metaType);
    }
  }
  switch (e.type()) {
    case 0xA0:
      return "key pressure";
    case 0xB0:
      return "controller";
    case 0xC0:
      return "program change";
    case 0xD0:
      return "channel pressure";
    case 0xE0:
      return "pitch bend";
    default:
      return "channel " + hexByte(e.status);
  }
}

std::string placeText(const Instant& instant, const BarCounter& bars) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s", instant.time.seconds());
  return std::string(seconds) + " (" + barBeatText(bars.at(instant.tick)) + ")";
}

unsigned keyOf(const Event& e) {
  return noteKey(e.channel(), e.data[0]);
}

OutEvent channelEvent(std::uint64_t time, std::uint8_t status, std::uint8_t note,
                      std::uint8_t velocity) {
  return {time, {status, note, velocity}};
}

}  // namespace

Prepared prepare(const MidiFile& file, const PrepareOptions& options) {
  return prepare(buildTimeline(file), file.division, options);
}

Prepared prepare(const Timeline& timeline, std::uint16_t division, const PrepareOptions& options) {
  Prepared out;
  out.division = options.retime ? 1 : division;
  out.warnings = timeline.warnings;
  if (timeline.zeroLengthNotes > 0) out.dropped["note of no length"] = timeline.zeroLengthNotes;
  if (timeline.strayOffs > 0) out.dropped["note-off of a note not sounding"] = timeline.strayOffs;
  BarCounter bars(division);

  // The converter's view of the track being written: its count of sounding
  // notes, its tempo and the time of its last note record.
  std::map<unsigned, int> sounding;  // per channel and note
  int count = 0;
  std::uint32_t writtenTempo = options.retime ? kRetimeTempo : kDefaultTempo;
  std::uint64_t lastNoteTime = 0;

  if (options.retime) out.events.push_back({0, {0xFF, 0x51, 0x03, 0x00, 0x0B, 0xB8}});

  for (const Instant& instant : timeline.instants) {
    const std::uint64_t time = options.retime ? instant.time.roundedUnits() : instant.tick;

    const auto checkGap = [&](const Event& e) {
      const std::uint64_t ticks = time - lastNoteTime;
      const std::int64_t units =
          ticks > 0xFFFFFFFFu
              ? kMaxDelay + 1
              : convertDelay(static_cast<std::uint32_t>(ticks), out.division, writtenTempo);
      if (units > kMaxDelay && out.gap.empty()) {
        out.gap = "track " + std::to_string(e.track + 1) + ", offset " + std::to_string(e.offset) +
                  ", at " + placeText(instant, bars) + ": " + std::to_string(units) +
                  " units since the previous note; a song file holds at most " +
                  std::to_string(kMaxDelay);
      }
      lastNoteTime = time;
    };
    // Note-offs first, then note-ons, then the meta events: a tempo change
    // here then applies only to the time after this instant, as it should.
    for (const Event* e : instant.offs) {
      checkGap(*e);
      out.events.push_back(channelEvent(time, static_cast<std::uint8_t>(0x80 | e->channel()),
                                        e->data[0], e->type() == 0x80 ? e->data[1] : 64));
      --sounding[keyOf(*e)];
      --count;
      ++out.notes;
    }
    for (const Event* e : instant.ons) {
      checkGap(*e);
      out.events.push_back(channelEvent(time, e->status, e->data[0], e->data[1]));
      ++sounding[keyOf(*e)];
      ++count;
      ++out.notes;
      out.peak = std::max(out.peak, count);
      if (count > kPolyphonyLimit) {
        Overflow overflow{placeText(instant, bars), count, {}};
        for (const auto& [key, many] : sounding) {
          for (int m = 0; m < many; ++m) overflow.notes.push_back(noteName(key & 0x7F));
        }
        out.overflows.push_back(std::move(overflow));
      }
    }
    for (const Event* e : instant.others) {
      if (keptMeta(*e, options.retime)) {
        // Dropped events can leave a gap that no delta-time of a MIDI file
        // holds; before a note the gap check above has already spoken.
        const std::uint64_t previous = out.events.empty() ? 0 : out.events.back().time;
        if (time - previous > kLongestDelta && out.gap.empty()) {
          out.gap = "track " + std::to_string(e->track + 1) + ", offset " +
                    std::to_string(e->offset) + ", at " + placeText(instant, bars) + ": " +
                    std::to_string(time - previous) +
                    " ticks since the previous event; a MIDI file holds at most " +
                    std::to_string(kLongestDelta);
        }
        OutEvent meta{time, {0xFF, e->metaType, static_cast<std::uint8_t>(e->data.size())}};
        meta.bytes.insert(meta.bytes.end(), e->data.begin(), e->data.end());
        out.events.push_back(std::move(meta));
        if (e->metaType == 0x51) writtenTempo = tempoOf(e->data.data());
      } else if (isTempo(*e) && options.retime) {
        ++out.dropped["tempo (folded into the timing)"];
      } else {
        ++out.dropped[kindName(*e)];
      }
      if (e->isMeta(0x58)) bars.timeSignature(instant.tick, e->data);
    }
  }
  out.endTime = options.retime ? timeline.end.roundedUnits() : timeline.endTick;
  // The end of the track is only a marker: it moves up to the last event
  // rather than stand further away than a delta-time reaches.
  const std::uint64_t last = out.events.empty() ? 0 : out.events.back().time;
  out.endTime = std::min(out.endTime, last + kLongestDelta);
  return out;
}

std::vector<std::uint8_t> writeFormat0(const Prepared& prepared) {
  std::vector<std::uint8_t> track;
  std::uint64_t now = 0;
  for (const OutEvent& e : prepared.events) {
    appendVarLength(track, static_cast<std::uint32_t>(e.time - now));
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    now = e.time;
  }
  appendVarLength(track, static_cast<std::uint32_t>(prepared.endTime - now));
  track.insert(track.end(), {0xFF, 0x2F, 0x00});

  std::vector<std::uint8_t> file = {'M',
                                    'T',
                                    'h',
                                    'd',
                                    0,
                                    0,
                                    0,
                                    6,
                                    0,
                                    0,
                                    0,
                                    1,
                                    static_cast<std::uint8_t>(prepared.division >> 8),
                                    static_cast<std::uint8_t>(prepared.division & 0xFF),
                                    'M',
                                    'T',
                                    'r',
                                    'k'};
  const auto length = static_cast<std::uint32_t>(track.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    file.push_back(static_cast<std::uint8_t>(length >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace notepack::midiprep
