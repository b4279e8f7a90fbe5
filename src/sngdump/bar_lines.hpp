// The bar lines of a MIDI file in seconds, from its tempo map and time
// signatures, and the instruments its channels play, for drawing over the
// song that was converted from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "byte_input.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::sngdump {

struct BarLine {
  double seconds = 0;        // from the start
  std::uint64_t number = 1;  // counted from 1
};

struct BarLines {
  std::vector<BarLine> lines;
  // The file's ticks are driver units (a retimed file, division 1): its bars
  // are not the music's, so there are none.
  bool driverTicks = false;
  // Per channel, the programs that its program changes choose, each once in
  // the order first played; and the channels that the file plays notes on
  // or changes programs on at all, a bit each.
  std::array<std::vector<unsigned>, 16> programs;
  std::uint16_t channelsUsed = 0;
};

// No more bar lines than this are made, whatever the file claims.
inline constexpr std::size_t kMaxBarLines = 100000;

// The bar lines from the start to the end of the file's longest track, timed
// by the timeline's exact clock, in one walk of the timeline that holds only
// the lines and the tempo events of the bar being placed.
BarLines barLinesOf(const MidiFile& file);
// The same along a walk, of a file of `division` ticks a quarter note.
BarLines barLinesOf(TimelineWalk& walk, std::uint16_t division);

// Reads the file (any format) and does the same: a regular file is checked
// whole, then walked as it is read again (`reopen` opens it anew), holding
// none of its events; a pipe is held as its bytes. A file that cannot be
// read, or changed in between, throws MidiError.
BarLines readBarLines(InStream& in, const std::function<void(InStream&)>& reopen);
BarLines readBarLines(std::span<const std::uint8_t> bytes);

}  // namespace notepack::sngdump
