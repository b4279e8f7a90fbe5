// Reads a song file back: the comment header, the label, the data lines and
// the closing line, strictly, as the converter writes them (LF or CRLF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace notepack::sngdump {

// Where a byte or a fault is: 1-based line and column.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

// The first fault of a file that is not a song file.
struct SongError {
  Position at;
  std::string message;
};

struct Song {
  std::string inputName;  // the MIDI file that the header names
  std::string label;      // "song_" and the base name
  std::vector<std::uint8_t> bytes;
  std::vector<Position> where;  // of each byte, for messages
};

// Parses the whole text of a song file. Throws SongError at the first fault.
Song readSong(std::string_view text);

}  // namespace notepack::sngdump
