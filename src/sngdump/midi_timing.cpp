#include "midi_timing.hpp"

#include <cstring>

#include "delay.hpp"
#include "smf.hpp"
#include "vlq.hpp"

namespace notepack::sngdump {
namespace {

// A cursor over the file that refuses to read past its end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t byte() {
    if (pos_ >= bytes_.size()) throw MidiError("the file ends before its end-of-track event");
    return bytes_[pos_++];
  }
  std::uint32_t fixed(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | byte();
    return value;
  }
  std::uint32_t varLength() {
    std::uint32_t value = 0;
    std::uint8_t b = 0;
    do {
      b = byte();
      value = addVarLengthByte(value, b);
    } while (continuesVarLength(b));
    return value;
  }
  bool chunkId(const char* id) {
    if (bytes_.size() - pos_ < 4 || std::memcmp(bytes_.data() + pos_, id, 4) != 0) return false;
    pos_ += 4;
    return true;
  }
  std::span<const std::uint8_t> take(std::uint32_t count) {
    if (bytes_.size() - pos_ < count) throw MidiError("the file ends inside a meta event");
    const auto data = bytes_.subspan(pos_, count);
    pos_ += count;
    return data;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

MidiTiming readMidiTiming(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  if (!in.chunkId("MThd")) throw MidiError("not a MIDI file: no MThd header");
  in.fixed(4);  // the header is read as six bytes, as the converter reads it
  if (in.fixed(2) != 0) throw MidiError("not a format 0 MIDI file");
  if (in.fixed(2) != 1) throw MidiError("not a MIDI file with one track");
  MidiTiming timing;
  timing.division = static_cast<std::uint16_t>(in.fixed(2));
  if (timing.division == 0) throw MidiError("a division of 0 ticks per quarter note");
  if (!in.chunkId("MTrk")) throw MidiError("no MTrk track after the header");
  in.fixed(4);

  std::uint32_t tempo = kDefaultTempo;
  ExactTime now;
  while (true) {
    const std::uint64_t passed = std::uint64_t{in.varLength()} * tempo;
    now.micros += static_cast<std::int64_t>(passed / timing.division);
    now.remainder += passed % timing.division;
    if (now.remainder >= timing.division) {
      now.remainder -= timing.division;
      ++now.micros;
    }
    const std::uint8_t status = in.byte();
    switch (status & 0xF0) {
      case 0x80:
      case 0x90: {
        const std::uint8_t note = in.byte();
        in.byte();  // velocity
        timing.notes.push_back({status, note, now});
        break;
      }
      case 0xD0:
        in.byte();
        break;
      case 0xF0: {
        // Every 0xFn status is read as a meta event, as the converter does.
        const std::uint8_t type = in.byte();
        const auto data = in.take(in.varLength());
        if (type == 0x2F) return timing;
        if (type == 0x51) {
          if (data.size() < 3) throw MidiError("a tempo event shorter than three bytes");
          tempo = std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
        }
        break;
      }
      default:
        // The converter takes only this byte of any other event; so do we.
        break;
    }
  }
}

long double differenceMs(std::int64_t songUnits, const ExactTime& midi, std::uint16_t division) {
  const std::int64_t wholeMicros = songUnits * kUnitMicroseconds - midi.micros;
  const long double micros =
      static_cast<long double>(wholeMicros) -
      static_cast<long double>(midi.remainder) / static_cast<long double>(division);
  return micros / 1000.0L;
}

}  // namespace notepack::sngdump
