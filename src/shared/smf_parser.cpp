#include "smf_parser.hpp"

#include <cstring>

#include "hex.hpp"
#include "smf.hpp"
#include "vlq.hpp"

namespace notepack {
namespace {

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

bool chunkIs(std::span<const std::uint8_t> bytes, std::size_t at, const char* id) {
  return bytes.size() >= 8 && at <= bytes.size() - 8 && std::memcmp(bytes.data() + at, id, 4) == 0;
}

// The data bytes that follow each channel status.
int dataBytes(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    default:
      return 2;
  }
}

// Reads one track's events from `start`; returns the offset just after its
// end-of-track event, or where the events ran out.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> bytes, std::size_t track,
              std::vector<std::string>& warnings)
      : bytes_(bytes), track_(track), warnings_(warnings) {}

  std::size_t read(std::size_t start, std::size_t declaredEnd, Track& out) {
    pos_ = start;
    std::uint8_t running = 0;
    while (true) {
      if (pos_ >= bytes_.size() || (pos_ >= declaredEnd && !looksLikeEvent())) {
        warnings_.push_back(eventPlace(track_, pos_, tick_) +
                            ": the track has no end-of-track event");
        out.endTick = tick_;
        return pos_;
      }
      const std::size_t eventStart = pos_;
      tick_ += varLength("delta-time");
      Event e;
      e.tick = tick_;
      e.track = track_;
      e.offset = eventStart;
      std::uint8_t status = byte("status");
      if (status < 0x80) {
        if (running == 0) fail(eventStart, "a data byte where a status byte was expected");
        status = running;
        --pos_;  // the byte is the first data byte
      }
      if (status < 0xF0) {
        running = status;  // kept across meta and sysex events, as in files in the wild
        e.kind = EventKind::kChannel;
        e.status = status;
        for (int i = 0; i < dataBytes(status); ++i) {
          const std::uint8_t d = byte("channel message");
          if (d >= 0x80) fail(pos_ - 1, "a status byte inside a channel message");
          e.data.push_back(d);
        }
      } else if (status == 0xFF) {
        e.kind = EventKind::kMeta;
        e.status = status;
        e.metaType = byte("meta event");
        take(varLength("meta event length"), e.data, "meta event");
        if (e.metaType == 0x2F) {
          out.endTick = tick_;
          return pos_;
        }
      } else if (status == 0xF0 || status == 0xF7) {
        e.kind = EventKind::kSysex;
        e.status = status;
        take(varLength("system-exclusive length"), e.data, "system-exclusive event");
      } else {
        fail(eventStart, "status byte " + hexByte(status) + " is not allowed in a MIDI file");
      }
      out.events.push_back(std::move(e));
    }
  }

 private:
  // Past the declared end, events are read on only while the bytes there are
  // not the next chunk.
  bool looksLikeEvent() const { return !chunkIs(bytes_, pos_, "MTrk"); }

  [[noreturn]] void fail(std::size_t at, const std::string& message) const {
    throw MidiError(eventPlace(track_, at, tick_) + ": " + message);
  }

  std::uint8_t byte(const char* inside) {
    if (pos_ >= bytes_.size()) fail(pos_, std::string("the file ends inside a ") + inside);
    return bytes_[pos_++];
  }

  // At most four bytes, as the format allows.
  std::uint32_t varLength(const char* what) {
    const std::size_t start = pos_;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = byte(what);
      value = addVarLengthByte(value, b);
      if (!continuesVarLength(b)) return value;
    }
    fail(start, std::string("a ") + what + " longer than four bytes");
  }

  void take(std::uint32_t count, std::vector<std::uint8_t>& data, const char* what) {
    if (bytes_.size() - pos_ < count) fail(pos_, std::string("the file ends inside a ") + what);
    data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
    pos_ += count;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t track_;
  std::vector<std::string>& warnings_;
  std::size_t pos_ = 0;
  std::uint64_t tick_ = 0;
};

}  // namespace

MidiFile parseMidiFile(std::span<const std::uint8_t> bytes, std::vector<std::string>& warnings) {
  if (!chunkIs(bytes, 0, "MThd")) throw MidiError("not a MIDI file: it does not start with MThd");
  const std::uint32_t headerLength = bigEndian(bytes, 4, 4);
  if (headerLength < 6 || bytes.size() - 8 < headerLength) {
    throw MidiError("the header chunk is too short");
  }
  MidiFile file;
  file.format = static_cast<std::uint16_t>(bigEndian(bytes, 8, 2));
  const std::uint32_t trackCount = bigEndian(bytes, 10, 2);
  file.division = static_cast<std::uint16_t>(bigEndian(bytes, 12, 2));
  if (file.format > 2)
    throw MidiError("format " + std::to_string(file.format) + " is not a MIDI file format");
  if ((file.division & 0x8000) != 0) {
    throw MidiError("the division counts SMPTE frames; only ticks per quarter note are supported");
  }
  if (file.division == 0) throw MidiError("a division of 0 ticks per quarter note");

  std::size_t pos = 8 + headerLength;
  while (file.tracks.size() < trackCount) {
    if (pos + 8 > bytes.size()) {
      warnings.push_back("offset " + std::to_string(pos) + ": the header promises " +
                         std::to_string(trackCount) + " tracks, the file holds " +
                         std::to_string(file.tracks.size()));
      break;
    }
    const std::uint32_t length = bigEndian(bytes, pos + 4, 4);
    if (!chunkIs(bytes, pos, "MTrk")) {
      // Chunks of other kinds are skipped, as the format asks.
      warnings.push_back("offset " + std::to_string(pos) + ": skipped a chunk that is not a track");
      pos += 8 + std::size_t{length};
      continue;
    }
    const std::size_t track = file.tracks.size();
    const std::size_t start = pos + 8;
    const std::size_t declaredEnd = std::min(bytes.size(), start + std::size_t{length});
    Track t;
    TrackReader reader(bytes, track, warnings);
    const std::size_t end = reader.read(start, declaredEnd, t);
    const std::string at = eventPlace(track, end, t.endTick);
    if (end < declaredEnd) {
      if (chunkIs(bytes, end, "MTrk") && !chunkIs(bytes, declaredEnd, "MTrk")) {
        warnings.push_back(at + ": the track length is wrong; the next track starts here");
        pos = end;
      } else {
        warnings.push_back(at + ": " + std::to_string(declaredEnd - end) +
                           " bytes after the end-of-track event were skipped");
        pos = declaredEnd;
      }
    } else {
      if (end > declaredEnd) warnings.push_back(at + ": the track runs past its length");
      pos = end;
    }
    file.tracks.push_back(std::move(t));
  }
  if (pos < bytes.size()) {
    warnings.push_back("offset " + std::to_string(pos) + ": " + std::to_string(bytes.size() - pos) +
                       " bytes after the last track were skipped");
  }
  return file;
}

}  // namespace notepack
