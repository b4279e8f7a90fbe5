#include "song_reader.hpp"

#include <array>
#include <cstring>
#include <span>

#include "delay.hpp"
#include "hex.hpp"
#include "smf.hpp"

namespace notepack::sngdump {
namespace {

constexpr std::string_view kLineHead = "        DB   ";
constexpr std::size_t kBytesPerLine = 16;
// A full data line: the head, then "$XX" for each byte, a comma between.
constexpr std::size_t kFullLine = kLineHead.size() + kBytesPerLine * 4 - 1;

// The column of a data line's byte: the format leaves it one place only.
std::size_t byteColumn(std::size_t byte) {
  return kLineHead.size() + 4 * byte + 1;
}
// Longer than any line the converter writes (the input name is a path), so
// that a file without line ends is refused after a few KiB, not at its end.
constexpr std::size_t kLongestLine = 8192;

std::string quoted(char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + c + "'";
  return "byte " + hexByte(static_cast<std::uint8_t>(c));
}

constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// hexValue for every byte, in a table for the data lines' hot path; -1 for
// a byte that is not an upper-case hexadecimal digit.
constexpr auto kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  for (std::size_t c = 0; c < values.size(); ++c) {
    values[c] = static_cast<std::int8_t>(hexValue(static_cast<char>(c)));
  }
  return values;
}();

// A byte that no text file holds: a sign that the file is not text at all.
bool isBinary(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
}

}  // namespace

void SongReader::fail(std::size_t column, std::string message) const {
  throw SongError{{lineNumber_, column}, std::move(message)};
}

bool SongReader::readLine() {
  line_.clear();
  int c = in_.get();
  if (c < 0) return false;
  ++lineNumber_;
  // The first bytes tell a song from another kind of file, before a whole
  // line of something else is read.
  const bool first = lineNumber_ == 1;
  while (c >= 0 && c != '\n') {
    if (line_.size() == kLongestLine) {
      fail(kLongestLine + 1,
           "a line longer than " + std::to_string(kLongestLine) + " characters: not a song file");
    }
    line_ += static_cast<char>(c);
    if (first && line_ == kHeaderChunkType) {
      throw SongError{{},
                      "is a MIDI file, not a song file: convert it with notepack (midiprep "
                      "first for files of format 1 or 2)",
                      true};
    }
    if (first && isBinary(static_cast<unsigned char>(c))) {
      throw SongError{{}, "is a binary file, not a song file", true};
    }
    c = in_.get();
  }
  if (c < 0) fail(line_.size() + 1, "the last line has no line end");
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

SongReader::SongReader(InStream& in) : in_(in) {
  static constexpr std::string_view kComment[] = {";;", ";; Output from NOTEPACK", ";; ", ";;"};
  const auto expectStart = [this](std::string_view expected, std::string_view what) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i >= line_.size() || line_[i] != expected[i])
        fail(i + 1, "expected " + std::string(what));
    }
  };
  const auto expectLine = [&](std::string_view expected, std::string_view what) {
    expectStart(expected, what);
    if (line_.size() > expected.size()) {
      fail(expected.size() + 1, "unexpected text after " + std::string(what));
    }
  };
  const auto need = [this](const char* what) {
    if (!readLine()) throw SongError{{lineNumber_ + 1, 1}, what};
  };
  if (!readLine()) throw SongError{{}, "is an empty file, not a song file", true};
  for (std::size_t i = 0; i < std::size(kComment); ++i) {
    if (i > 0) need("the file ends inside the comment header");
    expectLine(kComment[i], "the comment header line \"" + std::string(kComment[i]) + "\"");
  }
  constexpr std::string_view kInput = ";; Input File - ";
  need("the file ends before the input file line");
  expectStart(kInput, "\";; Input File - \" and the MIDI file name");
  header_.inputName = line_.substr(kInput.size());
  for (int i = 0; i < 2; ++i) {
    need("the file ends before the label");
    expectLine("", "an empty line before the label");
  }
  need("the file ends before the label");
  expectStart("song_", "the label song_NAME");
  header_.label = line_;
}

void SongReader::readDataLine() {
  const std::string_view line = line_;
  for (std::size_t i = 0; i < kLineHead.size(); ++i) {
    if (i >= line.size() || line[i] != kLineHead[i]) {
      fail(i + 1, "expected the data line head: 8 blanks, DB and 3 blanks");
    }
  }
  std::size_t i = kLineHead.size();
  lineCount_ = 0;
  lineNext_ = 0;
  while (true) {
    if (lineCount_ == kBytesPerLine) fail(i + 1, "more than 16 bytes on a data line");
    if (i >= line.size() || line[i] != '$') {
      fail(i + 1, i >= line.size() ? "expected a byte, found the line end"
                                   : "expected a byte starting with $, found " + quoted(line[i]));
    }
    int value = 0;
    for (std::size_t d = i + 1; d <= i + 2; ++d) {
      if (d >= line.size()) fail(d + 1, "the line ends inside a byte");
      const int digit = hexValue(line[d]);
      if (digit < 0) {
        if (line[d] >= 'a' && line[d] <= 'f') {
          fail(d + 1, "lower-case hexadecimal digit " + quoted(line[d]) + "; bytes are upper case");
        }
        fail(d + 1, "expected a hexadecimal digit, found " + quoted(line[d]));
      }
      value = value * 16 + digit;
    }
    lineBytes_[lineCount_] = static_cast<std::uint8_t>(value);
    ++lineCount_;
    i += 3;
    if (i == line.size()) return;
    if (line[i] != ',') fail(i + 1, "expected a comma or the line end, found " + quoted(line[i]));
    ++i;
  }
}

bool SongReader::readFullDataLine(std::size_t keep) {
  // Nearly every line of a song is a full data line: it is decoded where the
  // input holds it, without copying it out. Anything else, a fault among
  // them, is read by the general path, which says what is wrong.
  std::array<std::uint8_t, kBytesPerLine> decoded;
  const std::uint8_t* line = in_.lookAhead(kFullLine + 2);
  if (line == nullptr || std::memcmp(line, kLineHead.data(), kLineHead.size()) != 0) return false;
  std::size_t end = kFullLine + 1;
  if (line[kFullLine] == '\r') ++end;
  if (line[end - 1] != '\n') return false;
  for (std::size_t k = 0; k < kBytesPerLine; ++k) {
    const std::uint8_t* text = line + kLineHead.size() + 4 * k;
    const int high = kHexValues[text[1]];
    const int low = kHexValues[text[2]];
    if (text[0] != '$' || high < 0 || low < 0 || (k + 1 < kBytesPerLine && text[3] != ',')) {
      return false;
    }
    decoded[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  in_.skip(end);
  ++lineNumber_;
  std::memmove(lineBytes_.data(), lineBytes_.data() + lineCount_ - keep, keep);
  std::memcpy(lineBytes_.data() + keep, decoded.data(), kBytesPerLine);
  lineCount_ = keep + kBytesPerLine;
  lineNext_ = 0;
  carried_ = keep;
  return true;
}

Position SongReader::positionOf(std::size_t index) const {
  if (index < carried_) return {lineNumber_ - 1, byteColumn(kBytesPerLine - carried_ + index)};
  return {lineNumber_, byteColumn(index - carried_)};
}

bool SongReader::nextByte(std::uint8_t& byte, Position& at) {
  while (lineNext_ == lineCount_) {
    if (closed_) return false;
    if (readFullDataLine()) continue;
    // Data lines: full ones of 16 bytes, then one closing line of fewer
    // bytes or none, which is the last line of the file.
    if (!readLine()) {
      throw SongError{{lineNumber_ + 1, 1},
                      "the file ends without its closing line: the conversion did not finish"};
    }
    lineCount_ = lineNext_ = carried_ = 0;
    if (!line_.empty()) readDataLine();
    if (lineCount_ < kBytesPerLine) {
      closed_ = true;
      const std::size_t closing = lineNumber_;
      if (readLine()) {
        throw SongError{{closing + 1, 1},
                        "text after the closing line (a data line of fewer than 16 bytes ends the "
                        "data)"};
      }
      lineNumber_ = closing;
    }
  }
  byte = lineBytes_[lineNext_];
  at = positionOf(lineNext_);
  ++lineNext_;
  return true;
}

bool SongReader::takeWhole(Record& record) {
  const std::size_t delayBytes = delayHasSecondByte(lineBytes_[lineNext_]) ? 2 : 1;
  if (lineNext_ + delayBytes + 2 > lineCount_) return false;
  const std::uint8_t* bytes = lineBytes_.data() + lineNext_;
  const std::uint8_t status = bytes[delayBytes];
  if ((status & 0xF0) != kNoteOff && (status & 0xF0) != kNoteOn) {
    throw SongError{positionOf(lineNext_ + delayBytes),
                    "a record's status byte must be a note-on ($9n) or note-off ($8n)"};
  }
  record.delay = decodeDelay(bytes[0], delayBytes == 2 ? bytes[1] : 0);
  record.status = status;
  record.note = bytes[delayBytes + 1];
  time_ += record.delay;
  record.time = time_;
  record.firstByte = bytesRead_;
  lineNext_ += delayBytes + 2;
  bytesRead_ += delayBytes + 2;
  return true;
}

bool SongReader::next(Record& record) {
  if (pendingCount_ == 0) {
    // The whole record in the bytes at hand: taken from them at once.
    if (lineNext_ < lineCount_ && takeWhole(record)) return true;
    // The next record in the next line, a full one as nearly every line is,
    // or running on into it: that line is read in after the bytes left of
    // this one.
    if (!closed_ && readFullDataLine(lineCount_ - lineNext_) && takeWhole(record)) return true;
  }
  while (true) {
    if (pendingCount_ > 0) {
      const std::size_t delayBytes = delayHasSecondByte(pending_[0]) ? 2 : 1;
      if (pendingCount_ == delayBytes + 2) {
        record.delay = decodeDelay(pending_[0], delayBytes == 2 ? pending_[1] : 0);
        record.status = pending_[delayBytes];
        record.note = pending_[delayBytes + 1];
        if ((record.status & 0xF0) != kNoteOff && (record.status & 0xF0) != kNoteOn) {
          throw SongError{pendingAt_[delayBytes],
                          "a record's status byte must be a note-on ($9n) or note-off ($8n)"};
        }
        time_ += record.delay;
        record.time = time_;
        record.firstByte = bytesRead_ - pendingCount_;
        pendingCount_ = 0;
        return true;
      }
    }
    std::uint8_t byte = 0;
    Position at;
    if (!nextByte(byte, at)) {
      if (pendingCount_ == 0) return false;
      throw SongError{pendingAt_[pendingCount_ - 1],
                      "the data ends inside a note record that starts at line " +
                          std::to_string(pendingAt_[0].line) + ", column " +
                          std::to_string(pendingAt_[0].column)};
    }
    pending_[pendingCount_] = byte;
    pendingAt_[pendingCount_] = at;
    ++pendingCount_;
    ++bytesRead_;
  }
}

SongText readSongText(std::string_view text) {
  InStream in(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  SongReader reader(in);
  SongText song{reader.header(), {}};
  Record record;
  while (reader.next(record)) song.records.push_back(record);
  return song;
}

}  // namespace notepack::sngdump
