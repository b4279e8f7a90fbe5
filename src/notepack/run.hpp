// The state of one conversion run: its settings, file names, streams and the
// values that the readers, the event loop and the song writer share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_input.hpp"
#include "hex.hpp"
#include "settings.hpp"
#include "streams.hpp"

namespace notepack {

struct FileNames {
  // As shown in the log, the messages and the song file: upper-cased.
  std::string inname;
  std::string outname;
  std::string basename;  // inname up to the first "." of its last component
  // As opened on a file system that tells case apart.
  std::string inpath;
  std::string outpath;
};

struct ConversionState {
  std::uint16_t qnote = 0;  // division: ticks per quarter note
  std::uint32_t tempo = 0;  // microseconds per quarter note
  // Ticks since the last note record. Each delta-time holds 32 bits at most,
  // but many in a row add up past them: the sum is kept whole.
  std::uint64_t delta = 0;
  // The converted delay, kept whole so that a delay too long for the song
  // format is caught rather than cut to its low bits.
  std::int64_t deltadiv = 0;
  std::uint8_t event = 0;    // status byte of the current event
  std::int16_t noteson = 0;  // sounding notes; may go below 0
  bool trackDone = false;    // the end-of-track event was read
  std::uint64_t passes = 0;  // events read whole, for checks of progress
  // Event data: chunk identifiers, note data bytes, meta data. Short events
  // see what earlier ones left here, so it is never cleared.
  std::vector<std::uint8_t> buffer;
};

// Recent conversions of delta-times at the division of the run. Music
// repeats its note lengths, and each conversion is a chain of slow
// extended-precision divisions; a repeat costs a look-up instead.
struct DelayCache {
  // A delta-time and the tempo it was converted at, in one value. A tempo
  // holds three bytes, so the top byte of a key is 0 and no key is kEmpty.
  // Sums of more than 32 bits are rare and not remembered.
  static constexpr std::uint64_t key(std::uint64_t delta, std::uint32_t tempo) {
    return (std::uint64_t{tempo} << 32) | delta;
  }
  static constexpr bool remembers(std::uint64_t delta) { return delta >> 32 == 0; }
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  struct Entry {
    std::uint64_t key = kEmpty;
    std::int64_t units = 0;
  };
  // True when `entry` holds the conversion of `delta` at `tempo`: the key
  // matches and the delta has no bits above the 32 that a key holds. One
  // test of all bits at once, as this runs for every event.
  static constexpr bool holds(const Entry& entry, std::uint64_t delta, std::uint32_t tempo) {
    return ((entry.key ^ key(delta, tempo)) | (delta >> 32)) == 0;
  }
  std::array<Entry, 1024> entries{};
};

// The state of the song file's line writer, kept between bytes.
struct LineWriter {
  // The line in progress. Its head (eight blanks, the directive, three
  // blanks) is put in once; byte k of the line takes the four characters
  // from `cellStart` + 4k, so where a byte goes follows from `outcount` alone.
  // The head is at most 181 characters, so 16 cells and the line end fit.
  std::array<char, 256> outstring{};
  std::size_t cellStart = 0;  // the head's last blank
  // Each byte as it follows another on a line: a comma, the prefix and two
  // upper-case hexadecimal digits.
  std::array<std::array<char, 4>, 256> cells{};
  // Each byte as the first of a line: the comma's place keeps the head's
  // last blank.
  std::array<std::array<char, 4>, 256> firstCells{};
  std::int16_t outcount = 0;  // bytes on the current line, 0 to 15
};

struct Run {
  explicit Run(const Settings& chosen = Settings{}) : settings(chosen) {
    state.tempo = settings.default_tempo;
    state.buffer.assign(settings.buffer_size, 0);
    const std::string head = "        " + std::string(settings.db_type.substr(0, 170)) + "   ";
    head.copy(lineWriter.outstring.data(), head.size());
    lineWriter.cellStart = head.size() - 1;
    for (std::size_t b = 0; b < 256; ++b) {
      const auto [high, low] = hexDigits(static_cast<std::uint8_t>(b));
      lineWriter.cells[b] = {',', settings.hex_prefix, high, low};
      lineWriter.firstCells[b] = {' ', settings.hex_prefix, high, low};
    }
  }

  Settings settings;
  FileNames names;
  ConversionState state;
  LineWriter lineWriter;
  DelayCache delayCache;
  InStream inFile;
  OutStream songFile;
  OutStream log;     // standard output
  OutStream errors;  // the error stream
};

}  // namespace notepack
