// Reads a song file back, a line at a time: the comment header, the label,
// the data lines and the closing line, strictly, as the converter writes them
// (LF or CRLF), and the note records that the data bytes make. Only the
// current line and the record in progress are held, so memory does not grow
// with the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_input.hpp"
#include "smf.hpp"

namespace notepack::sngdump {

// Where a byte or a fault is: 1-based line and column.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

// The first fault of a file that is not a song file. A fault of the file as
// a whole (empty, binary, a MIDI file) has `whole` set and no position; its
// message follows the file's name ("is a binary file, not a song file").
struct SongError {
  Position at;
  std::string message;
  bool whole = false;
};

struct SongHeader {
  std::string inputName;  // the MIDI file that the header names
  std::string label;      // "song_" and the base name
};

struct Record {
  std::int32_t delay = 0;   // units since the previous record
  std::uint8_t status = 0;  // 0x8n note-off, 0x9n note-on
  std::uint8_t note = 0;
  std::int64_t time = 0;        // units since the start
  std::uint64_t firstByte = 0;  // index of its first byte in the song's data

  bool isNoteOn() const { return (status & 0xF0) == kNoteOn; }
  unsigned channel() const { return status & 0x0Fu; }
};

class SongReader {
 public:
  // Reads up to the label from `in`, which must outlive the reader. Throws
  // SongError at the first fault.
  explicit SongReader(InStream& in);

  const SongHeader& header() const { return header_; }

  // The next note record; false once the closing line has ended the data.
  // Throws SongError at the first fault: a malformed line, text after the
  // closing line, a file without one, a record cut off at the end, or a
  // status byte that is not a note-on or note-off.
  bool next(Record& record);

 private:
  // The next line into line_, without its LF or CRLF; false at the end.
  bool readLine();
  // The bytes of the data line in line_.
  void readDataLine();
  // A full data line, well formed, as the next line: its bytes, after the
  // last `keep` bytes of the current line, and true. False, with nothing
  // read, for any other line.
  bool readFullDataLine(std::size_t keep = 0);
  // Where the byte at `index` of lineBytes_ stands.
  Position positionOf(std::size_t index) const;
  // The next record, where all of its bytes are at hand; false, with nothing
  // taken, where they are not.
  bool takeWhole(Record& record);
  // The next data byte and where it stands; false after the closing line.
  bool nextByte(std::uint8_t& byte, Position& at);
  [[noreturn]] void fail(std::size_t column, std::string message) const;

  InStream& in_;
  SongHeader header_;
  std::string line_;
  std::size_t lineNumber_ = 0;
  bool closed_ = false;  // the closing line has been read
  // The current data line's bytes, after the few of the line before that a
  // record running across the two began with (`carried_` of them).
  std::array<std::uint8_t, 20> lineBytes_{};
  std::size_t lineCount_ = 0;
  std::size_t lineNext_ = 0;
  std::size_t carried_ = 0;
  // The record in progress: at most a two-byte delay, the status, the note.
  std::array<std::uint8_t, 4> pending_{};
  std::array<Position, 4> pendingAt_{};
  std::size_t pendingCount_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::int64_t time_ = 0;
};

// A whole song text read at once, for tests and tools that want all of it.
struct SongText {
  SongHeader header;
  std::vector<Record> records;
};
SongText readSongText(std::string_view text);

}  // namespace notepack::sngdump
