#include "song_reader.hpp"

#include <array>

#include "hex.hpp"

namespace notepack::sngdump {
namespace {

constexpr std::string_view kLineHead = "        DB   ";
constexpr std::size_t kBytesPerLine = 16;

[[noreturn]] void fail(std::size_t line, std::size_t column, std::string message) {
  throw SongError{{line, column}, std::move(message)};
}

std::string quoted(char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + c + "'";
  return "byte " + hexByte(static_cast<std::uint8_t>(c));
}

// The lines of the text, without their LF or CRLF. Every line must end.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      fail(lines.size() + 1, text.size() - start + 1, "the last line has no line end");
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Compares a line with the text it must start with; the fault names the
// first column that differs.
void expectStart(std::string_view line, std::size_t number, std::string_view expected,
                 std::string_view what) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i >= line.size() || line[i] != expected[i]) {
      fail(number, i + 1, "expected " + std::string(what));
    }
  }
}

void expectLine(std::string_view line, std::size_t number, std::string_view expected,
                std::string_view what) {
  expectStart(line, number, expected, what);
  if (line.size() > expected.size()) {
    fail(number, expected.size() + 1, "unexpected text after " + std::string(what));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void readHexDigit(std::string_view line, std::size_t number, std::size_t i, int& value) {
  if (i >= line.size()) fail(number, i + 1, "the line ends inside a byte");
  const char c = line[i];
  const int digit = hexValue(c);
  if (digit < 0) {
    if ((c >= 'a' && c <= 'f')) {
      fail(number, i + 1, "lower-case hexadecimal digit " + quoted(c) + "; bytes are upper case");
    }
    fail(number, i + 1, "expected a hexadecimal digit, found " + quoted(c));
  }
  value = value * 16 + digit;
}

// One data line: the line head, then "$XX" bytes separated by commas.
// Returns the number of bytes on it.
std::size_t readDataLine(std::string_view line, std::size_t number, Song& song) {
  expectStart(line, number, kLineHead, "the data line head: 8 blanks, DB and 3 blanks");
  std::size_t i = kLineHead.size();
  std::size_t count = 0;
  while (true) {
    if (count == kBytesPerLine) {
      fail(number, i + 1, "more than 16 bytes on a data line");
    }
    if (i >= line.size() || line[i] != '$') {
      fail(number, i + 1,
           i >= line.size() ? "expected a byte, found the line end"
                            : "expected a byte starting with $, found " + quoted(line[i]));
    }
    const std::size_t column = i + 1;
    int value = 0;
    readHexDigit(line, number, i + 1, value);
    readHexDigit(line, number, i + 2, value);
    song.bytes.push_back(static_cast<std::uint8_t>(value));
    song.where.push_back({number, column});
    ++count;
    i += 3;
    if (i == line.size()) return count;
    if (line[i] != ',')
      fail(number, i + 1, "expected a comma or the line end, found " + quoted(line[i]));
    ++i;
  }
}

}  // namespace

Song readSong(std::string_view text) {
  if (text.empty()) fail(1, 1, "the file is empty; a song file starts with its comment header");
  const std::vector<std::string_view> lines = splitLines(text);
  static constexpr std::array<std::string_view, 4> kComment = {";;", ";; Output from NOTEPACK",
                                                               ";; ", ";;"};
  for (std::size_t i = 0; i < kComment.size(); ++i) {
    if (i >= lines.size()) fail(i + 1, 1, "the file ends inside the comment header");
    expectLine(lines[i], i + 1, kComment[i],
               "the comment header line \"" + std::string(kComment[i]) + "\"");
  }
  Song song;
  constexpr std::string_view kInput = ";; Input File - ";
  if (lines.size() < 5) fail(5, 1, "the file ends before the input file line");
  expectStart(lines[4], 5, kInput, "\";; Input File - \" and the MIDI file name");
  song.inputName = std::string(lines[4].substr(kInput.size()));
  for (std::size_t i = 5; i < 7; ++i) {
    if (i >= lines.size()) fail(i + 1, 1, "the file ends before the label");
    expectLine(lines[i], i + 1, "", "an empty line before the label");
  }
  if (lines.size() < 8) fail(8, 1, "the file ends before the label");
  expectStart(lines[7], 8, "song_", "the label song_NAME");
  song.label = std::string(lines[7]);

  // Data lines: full ones of 16 bytes, then one closing line of fewer bytes
  // or none, which is the last line of the file.
  for (std::size_t i = 8; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    const std::size_t count = lines[i].empty() ? 0 : readDataLine(lines[i], number, song);
    if (count < kBytesPerLine && i + 1 < lines.size()) {
      fail(number + 1, 1,
           "text after the closing line (a data line of fewer than 16 bytes ends the data)");
    }
    if (count == kBytesPerLine && i + 1 == lines.size()) {
      fail(number + 1, 1, "the file ends without its closing line: the conversion did not finish");
    }
  }
  if (lines.size() == 8)
    fail(9, 1, "the file ends without its closing line: the conversion did not finish");
  return song;
}

}  // namespace notepack::sngdump
