#include "smf_parser.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "hex.hpp"
#include "places.hpp"
#include "smf.hpp"
#include "vlq.hpp"

namespace notepack {
namespace {

std::uint32_t bigEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// Bytes after the last track are counted up to this many, then left unread:
// a warning needs no more, and an endless input must not keep the reader.
constexpr std::uint64_t kTrailingCounted = std::uint64_t{1} << 20;

// The most bytes of tracks held: events name their data by a 32-bit place.
constexpr std::uint64_t kMostHeldBytes = std::numeric_limits<std::uint32_t>::max() - (1u << 20);

// The bytes that a stream hands over while it lives, copied into `sink`;
// the copy ends however the reading does.
class Recording {
 public:
  Recording(InStream& in, std::vector<std::uint8_t>& sink) : in_(in) { in_.record(sink); }
  ~Recording() { in_.stopRecording(); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

 private:
  InStream& in_;
};

// Reads the chunks of one file from a stream, in order.
class Reader {
 public:
  // How a read keeps the tracks: their events as records (with the bytes
  // of meta and sysex events), nothing but their places and counts, or the
  // bytes that their events were read from.
  enum class Keep : std::uint8_t { kEvents, kNothing, kBytes };

  Reader(InStream& in, std::vector<std::string>& warnings, Keep keep = Keep::kEvents)
      : in_(in),
        warnings_(warnings),
        keepEvents_(keep == Keep::kEvents),
        keepBytes_(keep == Keep::kBytes) {}

  MidiFile read() {
    MidiFile file;
    const std::uint8_t* head = in_.lookAhead(8);
    if (head == nullptr || std::memcmp(head, kHeaderChunkType.data(), 4) != 0) {
      throw MidiError("not a MIDI file: it does not start with MThd");
    }
    const std::uint32_t headerLength = bigEndian(head + 4, 4);
    in_.skip(8);
    std::uint8_t fields[6];
    if (headerLength < 6) {
      throw MidiError("the header chunk is too short: " + std::to_string(headerLength) +
                      " bytes, where its fields take 6");
    }
    if (in_.read(fields, 6) != 6) throw MidiError("the file ends inside the header chunk");
    // A longer header is allowed, with fields of later versions to skip; a
    // length past the end of the file is not one.
    if (skip(headerLength - 6) != headerLength - 6) {
      throw MidiError("the header chunk's length of " + std::to_string(headerLength) +
                      " bytes runs past the end of the file");
    }
    file.format = static_cast<std::uint16_t>(bigEndian(fields, 2));
    const std::uint32_t trackCount = bigEndian(fields + 2, 2);
    file.division = static_cast<std::uint16_t>(bigEndian(fields + 4, 2));
    file.held = keepBytes_;
    if (keepBytes_) reserveBytes(file);
    if (file.format > 2)
      throw MidiError("format " + std::to_string(file.format) + " is not a MIDI file format");
    if ((file.division & 0x8000) != 0) {
      throw MidiError(
          "the division counts SMPTE frames; only ticks per quarter note are supported");
    }
    if (file.division == 0) throw MidiError("a division of 0 ticks per quarter note");

    while (file.tracks.size() < trackCount) {
      const std::uint64_t pos = in_.consumed();
      const std::uint8_t* chunk = in_.lookAhead(8);
      if (chunk == nullptr || !isChunkType(chunk)) {
        // The end of the input, or bytes that no chunk starts with: what
        // follows is counted as bytes after the last track.
        warnings_.push_back("offset " + std::to_string(pos) + ": the header promises " +
                            std::to_string(trackCount) + " tracks, the file holds " +
                            std::to_string(file.tracks.size()));
        break;
      }
      const std::uint32_t length = bigEndian(chunk + 4, 4);
      if (std::memcmp(chunk, kTrackChunkType.data(), 4) != 0) {
        // Chunks of other kinds are skipped, as the format asks.
        warnings_.push_back("offset " + std::to_string(pos) +
                            ": skipped a chunk that is not a track");
        skip(std::uint64_t{8} + length);
        continue;
      }
      in_.skip(8);
      file.tracks.emplace_back();
      readTrack(file, pos + 8 + length);
    }
    skipPreparedMark();
    const std::uint64_t pos = in_.consumed();
    const std::uint64_t trailing = skip(kTrailingCounted + 1);
    if (trailing > kTrailingCounted) {
      warnings_.push_back("offset " + std::to_string(pos) + ": more than " +
                          std::to_string(kTrailingCounted) +
                          " bytes after the last track; the rest was not read");
    } else if (trailing > 0) {
      warnings_.push_back("offset " + std::to_string(pos) + ": " + std::to_string(trailing) +
                          " bytes after the last track were skipped");
    }
    return file;
  }

 private:
  // The mark of a file that midiprep wrote, after its track: part of the
  // file as midiprep makes it, so nothing to warn of.
  void skipPreparedMark() {
    const std::size_t size = 8 + kPreparedMarkData.size();
    const std::uint8_t* chunk = in_.lookAhead(size);
    if (chunk == nullptr || std::memcmp(chunk, kPreparedMarkType.data(), 4) != 0 ||
        bigEndian(chunk + 4, 4) != kPreparedMarkData.size() ||
        std::memcmp(chunk + 8, kPreparedMarkData.data(), kPreparedMarkData.size()) != 0) {
      return;
    }
    in_.skip(size);
  }

  // Four bytes that can name a chunk: printable ASCII.
  static bool isChunkType(const std::uint8_t* bytes) {
    return std::all_of(bytes, bytes + 4, [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
  }

  bool atTrackChunk() {
    const std::uint8_t* next = in_.lookAhead(4);
    return next != nullptr && std::memcmp(next, kTrackChunkType.data(), 4) == 0;
  }

  // Skips up to `count` bytes; returns how many there were.
  std::uint64_t skip(std::uint64_t count) {
    std::uint64_t done = 0;
    while (done < count) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(count - done, InStream::kBlock));
      const std::uint8_t* bytes = in_.lookAhead(want);
      if (bytes != nullptr) {
        in_.skip(want);
        done += want;
      } else if (in_.get() >= 0) {
        ++done;  // the input ends within this block: a byte at a time
      } else {
        break;
      }
    }
    return done;
  }

  // Room for the events of a track of `length` bytes, where the input's
  // size says how many can follow: the fewest bytes an event takes are 3.
  void reserveEvents(Track& track, std::uint64_t length) {
    if (in_.knownSize() == 0) return;
    const std::uint64_t left = in_.knownSize() - std::min(in_.knownSize(), in_.consumed());
    try {
      track.events.reserve(static_cast<std::size_t>(std::min(left, length) / 3 + 1));
    } catch (const std::bad_alloc&) {
      // Only a guess: the events may still fit as they come.
    } catch (const std::length_error&) {
    }
  }

  // Room for the bytes of every track, where the input's size says how
  // many there can be: grown as they come, they would be copied and held
  // twice over for a moment.
  void reserveBytes(MidiFile& file) {
    if (in_.knownSize() == 0) return;
    try {
      file.payloads.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(in_.knownSize(), std::numeric_limits<std::uint32_t>::max())));
    } catch (const std::bad_alloc&) {
      // Only a guess, as with the events.
    } catch (const std::length_error&) {
    }
  }

  // Reads one track's events; the reader stops after its end-of-track
  // event, or where the events run out, and finds where the next chunk is.
  void readTrack(MidiFile& file, std::uint64_t declaredEnd) {
    track_ = file.tracks.size() - 1;
    tick_ = 0;
    Track& out = file.tracks.back();
    out.eventsStart = in_.consumed();
    out.chunkEnd = declaredEnd;
    out.heldStart = file.payloads.size();
    if (keepEvents_) reserveEvents(out, declaredEnd - in_.consumed());
    if (keepBytes_) {
      // The stream copies the bytes as its blocks pass, not a byte at a time.
      eventsStart_ = out.eventsStart;
      heldStart_ = out.heldStart;
      const Recording recording(in_, file.payloads);
      readEvents(file, out, declaredEnd);
    } else {
      readEvents(file, out, declaredEnd);
    }
    out.endTick = tick_;
    out.heldEnd = file.payloads.size();
    const std::uint64_t end = in_.consumed();
    const std::string at = placeText(EventPlace{track_, end, tick_});
    if (end < declaredEnd) {
      if (atTrackChunk() && !trackChunkAt(declaredEnd - end)) {
        warnings_.push_back(at + ": the track length is wrong; the next track starts here");
      } else {
        const std::uint64_t skipped = skip(declaredEnd - end);
        warnings_.push_back(at + ": " + std::to_string(skipped) +
                            " bytes after the end-of-track event were skipped");
      }
    } else if (end > declaredEnd) {
      warnings_.push_back(at + ": the track runs past its length");
    }
  }

  // Whether a track chunk starts `distance` bytes ahead. Beyond what the
  // reader can look ahead, a track chunk right here is taken to be the next.
  bool trackChunkAt(std::uint64_t distance) {
    if (distance + 4 > InStream::kBlock) return false;
    const std::uint8_t* next = in_.lookAhead(static_cast<std::size_t>(distance + 4));
    return next != nullptr && std::memcmp(next + distance, kTrackChunkType.data(), 4) == 0;
  }

  void readEvents(MidiFile& file, Track& out, std::uint64_t declaredEnd) {
    std::uint8_t running = 0;
    Event e;
    while (readEvent(file, e, running, declaredEnd)) {
      if (keepEvents_) out.events.push_back(e);
      ++out.eventCount;
    }
  }

 public:
  // Reads from the first event of track `track`, for a reader that takes
  // its events one at a time.
  void startTrack(std::size_t track) {
    track_ = track;
    tick_ = 0;
  }

  // The next event of the track into `e`; false after its end-of-track
  // event, or where its events run out. Running status is kept in `running`.
  bool readEvent(MidiFile& file, Event& e, std::uint8_t& running, std::uint64_t declaredEnd) {
    e = Event{};
    const std::uint64_t eventStart = in_.consumed();
    if (keepBytes_ && heldStart_ + (eventStart - eventsStart_) >= kMostHeldBytes) {
      fail(eventStart, "more than 4 GiB of events in its tracks");
    }
    // Past the declared end, events are read on only while the bytes there
    // are not the next chunk.
    if (in_.lookAhead(1) == nullptr || (eventStart >= declaredEnd && atTrackChunk())) {
      warnings_.push_back(placeText(EventPlace{track_, eventStart, tick_}) +
                          ": the track has no end-of-track event");
      return false;
    }
    tick_ += varLength("delta-time");
    e.tick = tick_;
    e.track = static_cast<std::uint16_t>(track_);
    e.offset = eventStart;
    const std::uint8_t status = byte("status");
    if (status < kSysexStatus) {
      int first = 0;  // data bytes still to read
      if (status < kNoteOff) {
        if (running == 0) fail(eventStart, "a data byte where a status byte was expected");
        e.status = running;
        e.data[0] = status;  // the byte is the first data byte
        first = 1;
      } else {
        e.status = running = status;  // kept across meta and sysex events, as in the wild
      }
      for (int i = first; i < e.dataLength(); ++i) {
        const std::uint8_t dataByte = byte("channel message");
        if (dataByte >= kNoteOff)
          fail(in_.consumed() - 1, "a status byte inside a channel message");
        e.data[i] = dataByte;
      }
    } else if (status == kMetaStatus) {
      e.kind = EventKind::kMeta;
      e.status = status;
      e.metaType = byte("meta event");
      const std::uint32_t length = varLength("meta event length");
      if (e.metaType == kMetaEndOfTrack) {
        take(file, length, "meta event", false);
        return false;
      }
      take(file, length, "meta event", keepEvents_);
      e.payloadStart = static_cast<std::uint32_t>(keepEvents_ ? file.payloads.size() - length : 0);
      e.payloadLength = keepEvents_ ? length : 0;
    } else if (status == kSysexStatus || status == kSysexEscapeStatus) {
      e.kind = EventKind::kSysex;
      e.status = status;
      const std::uint32_t length = varLength("system-exclusive length");
      take(file, length, "system-exclusive event", keepEvents_);
      e.payloadStart = static_cast<std::uint32_t>(keepEvents_ ? file.payloads.size() - length : 0);
      e.payloadLength = keepEvents_ ? length : 0;
    } else {
      fail(eventStart, "status byte " + hexByte(status) + " is not allowed in a MIDI file");
    }
    return true;
  }

 private:
  [[noreturn]] void fail(std::uint64_t at, const std::string& message) const {
    throw MidiError(placeText(EventPlace{track_, at, tick_}) + ": " + message);
  }

  std::uint8_t byte(const char* inside) {
    const int b = in_.get();
    if (b < 0) fail(in_.consumed(), std::string("the file ends inside a ") + inside);
    return static_cast<std::uint8_t>(b);
  }

  // At most four bytes, as the format allows.
  std::uint32_t varLength(const char* what) {
    const std::uint64_t start = in_.consumed();
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = byte(what);
      value = addVarLengthByte(value, b);
      if (!continuesVarLength(b)) return value;
    }
    fail(start, std::string("a ") + what + " longer than four bytes");
  }

  // The `count` data bytes of an event, kept in the file's buffer or passed
  // over; a block at a time, so that a length that the file does not hold
  // costs no more memory than the bytes that are there.
  void take(MidiFile& file, std::uint32_t count, const char* what, bool keep) {
    const std::uint64_t start = in_.consumed();
    std::vector<std::uint8_t>& payloads = file.payloads;
    if (keep && payloads.size() + count > std::numeric_limits<std::uint32_t>::max()) {
      fail(start, "more than 4 GiB of meta and system-exclusive data");
    }
    if (keepBytes_ && heldStart_ + (start - eventsStart_) + count >= kMostHeldBytes) {
      fail(start, "more than 4 GiB of events in its tracks");
    }
    std::uint32_t left = count;
    while (left > 0) {
      const std::size_t block = std::min<std::size_t>(left, InStream::kBlock);
      std::size_t got = 0;
      if (keep) {
        payloads.resize(payloads.size() + block);
        got = in_.read(payloads.data() + payloads.size() - block, block);
      } else {
        got = static_cast<std::size_t>(skip(block));
      }
      if (got < block) fail(start, std::string("the file ends inside a ") + what);
      left -= static_cast<std::uint32_t>(block);
    }
  }

  InStream& in_;
  std::vector<std::string>& warnings_;
  bool keepEvents_ = true;
  bool keepBytes_ = false;
  // Of the track being read when the tracks are held as bytes: where its
  // events start in the file and in the bytes held.
  std::uint64_t eventsStart_ = 0;
  std::uint64_t heldStart_ = 0;
  std::size_t track_ = 0;
  std::uint64_t tick_ = 0;
};

}  // namespace

MidiFile parseMidiFile(InStream& in, std::vector<std::string>& warnings) {
  return Reader(in, warnings).read();
}

MidiFile scanMidiFile(InStream& in, std::vector<std::string>& warnings) {
  return Reader(in, warnings, Reader::Keep::kNothing).read();
}

MidiFile holdMidiFile(InStream& in, std::vector<std::string>& warnings) {
  return Reader(in, warnings, Reader::Keep::kBytes).read();
}

// The reader of the whole file, kept at one track, and the bytes of the
// event last read.
struct TrackEventReader::State {
  State(InStream& in, std::size_t track) : reader(in, warnings) { reader.startTrack(track); }
  std::vector<std::string> warnings;  // told by the reader that checked the file
  Reader reader;
  MidiFile scratch;
  std::uint8_t running = 0;
};

TrackEventReader::TrackEventReader(InStream& in, const Track& track, std::size_t index)
    : state_(std::make_unique<State>(in, index)), end_(track.chunkEnd) {}
TrackEventReader::~TrackEventReader() = default;

bool TrackEventReader::next(Event& e) {
  state_->scratch.payloads.clear();
  return state_->reader.readEvent(state_->scratch, e, state_->running, end_);
}

std::span<const std::uint8_t> TrackEventReader::bytesOf(const Event& e) const {
  return state_->scratch.bytesOf(e);
}

HeldEvents::HeldEvents(const MidiFile& file, std::size_t track)
    : bytes_(file.payloads.data()),
      at_(file.tracks.at(track).heldStart),
      end_(file.tracks[track].heldEnd),
      fileOffset_(file.tracks[track].eventsStart - file.tracks[track].heldStart),
      left_(file.held ? file.tracks[track].eventCount : 0),
      track_(static_cast<std::uint16_t>(track)) {}

void HeldEvents::overrun(std::size_t at) const {
  throw MidiError(placeText(EventPlace{track_, fileOffset_ + at, tick_}) +
                  ": the held track ends inside an event");
}

std::uint32_t HeldEvents::varLength() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t b = byte();
    value = addVarLengthByte(value, b);
    if (!continuesVarLength(b)) break;
  }
  return value;
}

void HeldEvents::decode(Event& e) {
  e = Event{};
  e.offset = fileOffset_ + at_;
  tick_ += varLength();
  e.tick = tick_;
  e.track = track_;
  const std::uint8_t status = byte();
  if (status < kSysexStatus) {
    int first = 0;
    if (status < kNoteOff) {
      e.status = running_;
      e.data[0] = status;
      first = 1;
    } else {
      e.status = running_ = status;
    }
    for (int i = first; i < e.dataLength(); ++i) e.data[i] = byte();
    return;
  }
  e.kind = status == kMetaStatus ? EventKind::kMeta : EventKind::kSysex;
  e.status = status;
  if (status == kMetaStatus) e.metaType = byte();
  const std::uint32_t length = varLength();
  if (length > end_ - at_) overrun(e.offset - fileOffset_);
  e.payloadStart = static_cast<std::uint32_t>(at_);
  e.payloadLength = length;
  at_ += length;
}

MidiFile parseMidiFile(std::span<const std::uint8_t> bytes, std::vector<std::string>& warnings) {
  InStream in(bytes);
  return parseMidiFile(in, warnings);
}

}  // namespace notepack
