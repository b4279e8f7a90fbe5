#include "midi_input.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "fatal.hpp"
#include "smf.hpp"
#include "song_output.hpp"
#include "vlq.hpp"

namespace notepack {
namespace {

// Meta data longer than this arrives in pieces, so that a length field that
// promises more than the file holds costs no more memory than the file.
constexpr std::size_t kDataPiece = std::size_t{1} << 16;

[[noreturn]] void unexpectedEnd() {
  vbail("Error: Unexpected end of MIDI file!\n");
}

// A piece of a log line, made before the run as fixed text: most events
// print a note line, and copying a piece is cheaper than formatting it. The
// copy moves the whole array; only `length` characters count.
template <std::size_t N>
struct TextPiece {
  std::array<char, N> text{};
  std::size_t length = 0;

  constexpr void append(std::string_view more) {
    for (const char c : more) text[length++] = c;
  }
  constexpr void appendNumber(unsigned value) {
    const SmallNumber& number = kSmallNumbers[value];
    append(std::string_view(number.left, number.length));
  }
};

// "NOTE OFF: channel 3, note " for each status byte from 0x80 to 0x9F.
constexpr std::array<TextPiece<32>, 32> kNoteHeads = [] {
  std::array<TextPiece<32>, 32> heads{};
  for (unsigned i = 0; i < heads.size(); ++i) {
    heads[i].append(i < 16 ? "NOTE OFF: channel " : "NOTE ON:  channel ");
    heads[i].appendNumber(i & 0x0Fu);
    heads[i].append(", note ");
  }
  return heads;
}();

// ", velocity 64" and the line end, for each value of the velocity byte.
constexpr std::array<TextPiece<16>, 256> kVelocityTails = [] {
  std::array<TextPiece<16>, 256> tails{};
  for (unsigned velocity = 0; velocity < tails.size(); ++velocity) {
    tails[velocity].append(", velocity ");
    tails[velocity].appendNumber(velocity);
    tails[velocity].append("\n");
  }
  return tails;
}();

// The line of a note event: its head, the note number in three columns,
// its tail.
void logNote(Run& run) {
  const TextPiece<32>& head = kNoteHeads[(run.state.event - 0x80u) & 0x1Fu];
  const TextPiece<16>& tail = kVelocityTails[run.state.buffer[1]];
  char* const start = run.log.reserve(128);
  std::memcpy(start, head.text.data(), head.text.size());
  char* out = OutStream::formatUnsigned(start + head.length, run.state.buffer[0], 3);
  std::memcpy(out, tail.text.data(), tail.text.size());
  out += tail.length;
  run.log.advance(static_cast<std::size_t>(out - start));
}

// A note-on or a note-off. Called from one place, so that it is compiled
// into the event loop.
void doNoteEvent(Run& run) {
  ConversionState& s = run.state;
  const bool on = (s.event & 0xF0u) == kNoteOn;
  // The buffer always holds far more than the two data bytes.
  if (run.inFile.read(s.buffer.data(), 2) != 2) unexpectedEnd();
  logNote(run);
  writeNoteRecord(run);
  s.delta = 0;
  s.noteson = static_cast<std::int16_t>(s.noteson + (on ? 1 : -1));
  if (on && s.noteson > run.settings.polyphony_limit) {
    vbail("Exceeds SNES polyphonic limits!");
  }
}

void doChannelPressure(Run& run) {
  const std::uint8_t pressure = readByte(run.inFile);
  run.log.write("AFTER-TOUCH:  channel ");
  run.log.putUnsigned(run.state.event & 0x0Fu);
  run.log.write(", pressure ");
  run.log.putUnsigned(pressure);
  run.log.put('\n');
}

// The delta-time in front of an event: a single byte in most files, read
// here in the event loop itself.
std::uint32_t readDeltaTime(InStream& infile) {
  const std::uint8_t* bytes = infile.peek(1);
  if (bytes != nullptr && !continuesVarLength(bytes[0])) {
    infile.skip(1);
    return bytes[0];
  }
  return readVarLength(infile);
}

}  // namespace

std::uint32_t readLong(InStream& infile) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | readByte(infile);
  return value;
}

std::uint16_t readWord(InStream& infile) {
  const std::uint16_t high = readByte(infile);
  return static_cast<std::uint16_t>((high << 8) | readByte(infile));
}

std::uint8_t readByte(InStream& infile) {
  const int byte = infile.get();
  if (byte < 0) unexpectedEnd();
  return static_cast<std::uint8_t>(byte);
}

std::uint32_t readVarLength(InStream& infile) {
  std::uint32_t value = 0;
  std::uint8_t byte = 0;
  do {
    byte = readByte(infile);
    value = addVarLengthByte(value, byte);
  } while (continuesVarLength(byte));
  return value;
}

void readData(InStream& infile, std::vector<std::uint8_t>& buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t piece = std::min(count - done, kDataPiece);
    if (buffer.size() < done + piece + 1) buffer.resize(done + piece + 1);
    const std::size_t got = infile.read(buffer.data() + done, piece);
    if (got != piece) unexpectedEnd();
    done += piece;
  }
}

void doMetaEvent(Run& run) {
  ConversionState& s = run.state;
  OutStream& log = run.log;
  log.write("META: ");
  const std::uint8_t type = readByte(run.inFile);
  // Lengths from 128 up take more than one byte; read as one byte they
  // would leave the rest of the event to be read as the next delta-time.
  const std::uint32_t length = readVarLength(run.inFile);
  readData(run.inFile, s.buffer, length);
  const std::uint8_t* data = s.buffer.data();
  switch (type) {
    case kMetaTrackName: {
      s.buffer[length] = 0;
      const auto* text = reinterpret_cast<const char*>(data);
      log.write("track name = ");
      log.write(std::string_view(text, std::strlen(text)));
      log.put('\n');
      break;
    }
    case kMetaEndOfTrack:
      s.trackDone = true;
      log.write("end track\n");
      break;
    case kMetaTempo:
      // A short event takes its missing bytes from what the buffer held.
      s.tempo = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
      log.write("tempo = ");
      log.putUnsigned(s.tempo);
      log.put('\n');
      break;
    case kMetaSmpteOffset: {
      static constexpr std::string_view kUnits[] = {"h ", "m ", "s ", "f ", "ff\n"};
      log.write("SMPTE offset = ");
      for (int i = 0; i < 5; ++i) {
        log.putUnsigned(data[i]);
        log.write(kUnits[i]);
      }
      break;
    }
    case kMetaTimeSignature: {
      static constexpr std::string_view kUnits[] = {"nn ", "dd ", "cc ", "bb\n"};
      log.write("time signature = ");
      for (int i = 0; i < 4; ++i) {
        log.putUnsigned(data[i]);
        log.write(kUnits[i]);
      }
      break;
    }
    default:
      log.write("unknown\n");
      break;
  }
}

void runEventLoop(Run& run) {
  ConversionState& s = run.state;
  OutStream& log = run.log;
  while (!s.trackDone) {
    s.delta += readDeltaTime(run.inFile);
    char* const start = log.reserve(64);
    char* out = OutStream::formatText(start, "delta ");
    out = OutStream::formatUnsigned(out, s.delta, 5);
    out = OutStream::formatText(out, "- ");
    log.advance(static_cast<std::size_t>(out - start));
    s.deltadiv = convertDelta(s, run.delayCache);
    s.event = readByte(run.inFile);
    switch (s.event & 0xF0u) {
      case kNoteOff:
      case kNoteOn:
        doNoteEvent(run);
        break;
      case kChannelPressure:
        doChannelPressure(run);
        break;
      case 0xF0:  // system-exclusive too: every status from 0xF0 up is read as a meta event
        doMetaEvent(run);
        break;
      default:
        // Other channel events and running-status data bytes: only this byte
        // is consumed, and the next one starts a delta-time.
        log.write("UNKNOWN\n");
        break;
    }
    ++s.passes;
  }
}

}  // namespace notepack
