/*
 * Feeds song texts built in memory to the reader and checks the header fields, records and faults
 * that come back. The texts are put together from shared pieces, a valid head and data lines of
 * known length, so the expected line and column of a fault can be counted from those pieces.
 * readSongText gives back records only when the whole text is good and otherwise throws SongError,
 * so the last test drives SongReader itself to see what came out before the throw. Full lines,
 * closing lines and records cut by a line end are all covered, because the reader takes different
 * paths through them.
 */
#include "song_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hex.hpp"

namespace notepack::sngdump {
namespace {

const std::string kHead =
    ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - TUNE.MID\n\n\nsong_TUNE\n";
// Sixteen bytes that make exactly five records (3 + 3 + 3 + 4 + 3), so nothing runs over into the
// next line. The line is 13 + 16 * 4 - 1 = 76 characters long before its LF.
const std::string kFull =
    "        DB   $00,$90,$3C,$00,$90,$40,$00,$90,$43,$80,$A6,$80,$3C,$00,$80,$40\n";

TEST(ReadSong, ReadsTheHeaderTheLabelAndRecordsAcrossLines) {
  // The fourth record's two-byte delay $80,$A6 and its note-off stand on
  // one line, the sixth record starts on the next.
  const SongText song = readSongText(kHead + kFull + "        DB   $00,$80,$43\n");
  EXPECT_EQ(song.header.inputName, "TUNE.MID");
  EXPECT_EQ(song.header.label, "song_TUNE");
  ASSERT_EQ(song.records.size(), 6u);
  // The top bit of $80 marks a two-byte delay and adds nothing to its value, which leaves $A6 =
  // 166.
  EXPECT_EQ(song.records[3].delay, 166);
  EXPECT_EQ(song.records[3].time, 166);
  // Three records of three bytes come first, so this one starts at byte 9. Being four bytes long,
  // it puts the next at 13.
  EXPECT_EQ(song.records[3].firstByte, 9u);
  EXPECT_FALSE(song.records[3].isNoteOn());
  EXPECT_EQ(song.records[4].firstByte, 13u);
  EXPECT_EQ(song.records[4].time, 166);
  EXPECT_EQ(song.records[5].note, 0x43);
  EXPECT_EQ(song.records[5].status, 0x80);
}

TEST(ReadSong, AcceptsCrlfLineEndsAndAnEmptyClosingLine) {
  // The data fills its line exactly, so an empty line has to close it.
  std::string text = kHead + kFull + "\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const SongText song = readSongText(crlf);
  EXPECT_EQ(song.records.size(), 5u);
  EXPECT_EQ(song.records[4].note, 0x40);
  EXPECT_EQ(readSongText(kHead + "\n").records.size(), 0u);
  // Only the prefix "song_" is required of the label, so an empty base name passes.
  EXPECT_EQ(readSongText(
                ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - ..\\TUNE.MID\n\n\nsong_\n\n")
                .header.label,
            "song_");
}

// A data line's head, five records of three bytes, and four.
const std::string kLine = "        DB   ";
const std::string kFive = "$00,$90,$3C,$00,$90,$3C,$00,$90,$3C,$00,$90,$3C,$00,$90,$3C";
// Starts with a comma so that it can follow other bytes on the same line.
const std::string kFour = ",$00,$90,$3C,$00,$90,$3C,$00,$90,$3C,$00,$90,$3C";

TEST(ReadSong, NamesTheLineAndColumnOfTheFirstFault) {
  struct Case {
    std::string text;
    std::size_t line, column;
    std::string message;
  };
  // Text faults point at the offending character, status faults at the $ of their byte. Changing
  // the character at index 30 of the full line spoils the high digit of byte 4, yet the column
  // expected is 13 + 4 * 4 + 1 = 30. A fault in a line that is missing is placed at column 1 of
  // the line after the last one read.
  const Case cases[] = {
      {kHead + "        DB   $00,$90,$3C,$80,$A6,$80\n", 9, 34,
       "the data ends inside a note record that starts at line 9, column 26"},
      {kHead + "        DB   $00,$A0,$3C\n", 9, 18,
       "a record's status byte must be a note-on ($9n) or note-off ($8n)"},
      {kHead + kFull + "        DB   $00,$A0,$3C\n", 10, 18,
       "a record's status byte must be a note-on ($9n) or note-off ($8n)"},
      {";;\n;; Output from NOTEPACK\n;; \n;;\n", 5, 1, "the file ends before the input file line"},
      {";;\n;; Output\t\n", 2, 10, "expected the comment header line \";; Output from NOTEPACK\""},
      {";;\n" + std::string(9000, ';'), 2, 8193,
       "a line longer than 8192 characters: not a song file"},
      {kHead + "        DB   $00,$9G,$3C\n", 9, 20, "expected a hexadecimal digit, found 'G'"},
      {kHead + "        DB   $00,$9a,$3C\n", 9, 20,
       "lower-case hexadecimal digit 'a'; bytes are upper case"},
      {kHead + kFull.substr(0, kFull.size() - 1) + ",$00\n", 9, 78,
       "more than 16 bytes on a data line"},
      {";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - TUNE.MID\n\n\n        DB   $00\n", 8,
       1, "expected the label song_NAME"},
      {kHead + kFull, 10, 1,
       "the file ends without its closing line: the conversion did not finish"},
      {kHead, 9, 1, "the file ends without its closing line: the conversion did not finish"},
      {kHead + "        DB   $00,$90\n" + kFull, 10, 1,
       "text after the closing line (a data line of fewer than 16 bytes ends the data)"},
      {kHead + "       DB   $00\n", 9, 8, "expected the data line head: 8 blanks, DB and 3 blanks"},
      {kHead + "        DB   $00, $90\n", 9, 18, "expected a byte starting with $, found ' '"},
      {kHead + "        DB   $00;$90\n", 9, 17, "expected a comma or the line end, found ';'"},
      {kHead + "        DB   $0\n", 9, 16, "the line ends inside a byte"},
      {kHead + "        DB   $00,\n", 9, 18, "expected a byte, found the line end"},
      {kHead + "        DB   $00", 9, 17, "the last line has no line end"},
      {";;\n;; Output from NOTEPACK!\n", 2, 24,
       "unexpected text after the comment header line \";; Output from NOTEPACK\""},
      {";;\n;; Output from NOTEPAC\n", 2, 23,
       "expected the comment header line \";; Output from NOTEPACK\""},
      {";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input: TUNE.MID\n", 5, 9,
       "expected \";; Input File - \" and the MIDI file name"},
      // Faults in a line that is otherwise a full data line.
      {kHead + kFull.substr(0, 75) + "a\n\n", 9, 76,
       "lower-case hexadecimal digit 'a'; bytes are upper case"},
      {kHead + kFull.substr(0, 40) + ";" + kFull.substr(41) + "\n", 9, 41,
       "expected a comma or the line end, found ';'"},
      {kHead + kFull.substr(0, 45) + "#" + kFull.substr(46) + "\n", 9, 46,
       "expected a byte starting with $, found '#'"},
      {kHead + kFull.substr(0, 5) + "\t" + kFull.substr(6) + "\n", 9, 6,
       "expected the data line head: 8 blanks, DB and 3 blanks"},
      {kHead + kFull.substr(0, 76) + "\r;\n\n", 9, 77,
       "expected a comma or the line end, found byte 0x0D"},
      {kHead + kFull.substr(0, 30) + "7" + kFull.substr(31) + "\n", 9, 30,
       "a record's status byte must be a note-on ($9n) or note-off ($8n)"},
      {kHead + kFull + kFull.substr(0, 69) + "$A0" + kFull.substr(72) + "\n", 10, 70,
       "a record's status byte must be a note-on ($9n) or note-off ($8n)"},
      // Records that run from one full line into the next: a bad status
      // byte where the delay ends a line, where a two-byte delay is cut in
      // two, and where the status ends a line and the note starts the next.
      {kHead + kLine + kFive + ",$00\n" + kLine + "$A0,$3C" + kFour + ",$00,$90\n\n", 10, 14,
       "a record's status byte must be a note-on ($9n) or note-off ($8n)"},
      {kHead + kLine + kFive + ",$80\n" + kLine + "$A6,$70,$3C" + kFour + ",$00\n\n", 10, 18,
       "a record's status byte must be a note-on ($9n) or note-off ($8n)"},
      {kHead + kLine + "$00,$90,$3C,$00,$90,$3C,$80,$A6,$90,$3C,$80,$A6,$90,$3C,$00,$A0\n" + kLine +
           "$3C" + kFour + ",$00,$90,$3C\n\n",
       9, 74, "a record's status byte must be a note-on ($9n) or note-off ($8n)"},
  };
  for (const Case& c : cases) {
    try {
      readSongText(c.text);
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "no fault found in: " << c.text;
    } catch (const SongError& e) {
      EXPECT_EQ(e.message, c.message) << c.text;
      EXPECT_EQ(e.at.line, c.line) << c.message;
      EXPECT_EQ(e.at.column, c.column) << c.message;
    }
  }
}

TEST(ReadSong, ReadsManyLinesOfRecordsOfBothDelayForms) {
  // Records of one- and two-byte delays, so that records start at every
  // place of a line and cross from one line to the next, written as the
  // converter lays them out, with LF and with CRLF line ends.
  std::vector<Record> expected;
  std::vector<std::uint8_t> bytes;
  std::int64_t time = 0;
  for (int i = 0; i < 200; ++i) {
    // Every third delay is 0x7F00 or more and takes two bytes, the others are 0 to 4 and take one.
    // Records of four and three bytes thus mix, 667 bytes in all: 41 full lines and a closing line
    // of 11.
    const std::int32_t delay = i % 3 == 0 ? 0x7F00 + i : i % 5;
    const auto status = static_cast<std::uint8_t>((i % 2 == 0 ? 0x90 : 0x80) | i % 16);
    // Wraps past 255, so i = 37 gives 259 - 256 = 3. Values above 0x7F occur too, as the reader
    // passes on any note byte.
    const auto note = static_cast<std::uint8_t>(i * 7);
    time += delay;
    // Must come before the bytes are appended: their count so far is the index of this record's
    // first byte. The time already includes the record's own delay, as the reader counts it.
    expected.push_back({delay, status, note, time, bytes.size()});
    if (delay > 0x7F) {
      // For i = 3 the delay 0x7F03 becomes $FF,$03: the high seven bits under the marker bit, then
      // the low eight.
      bytes.push_back(static_cast<std::uint8_t>(0x80 | delay >> 8));
      bytes.push_back(static_cast<std::uint8_t>(delay & 0xFF));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(delay));
    }
    bytes.push_back(status);
    bytes.push_back(note);
  }
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    std::string text = kHead;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      text += i % 16 == 0 ? "        DB   " : ",";
      const std::array<char, 2> digits = hexDigits(bytes[i]);
      text += {'$', digits[0], digits[1]};
      if (i % 16 == 15 || i + 1 == bytes.size()) text += lineEnd;
    }
    // Data that ends on a full line still needs a shorter line to close it, here an empty one.
    if (bytes.size() % 16 == 0) text += lineEnd;
    if (lineEnd != "\n") {
      // Every line ended alike, the head's too. Copied rather than inserted
      // into: g++ 12 at -O3 takes an insert into the string itself for an
      // overlap that cannot happen.
      std::string crlf;
      for (std::size_t i = 0; i < text.size(); ++i) {
        // The data lines already end in CRLF, so only a bare LF, as in the head, gets a CR.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
        crlf += text[i];
      }
      text = std::move(crlf);
    }
    SongText song;
    try {
      song = readSongText(text);
    } catch (const SongError& e) {
      FAIL() << e.message << " at line " << e.at.line << ", column " << e.at.column;
    }
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(song.records.size(), expected.size()) << "line end " << lineEnd.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Record& got = song.records[i];
      const Record& want = expected[i];
      EXPECT_EQ(got.delay, want.delay) << "record " << i;
      EXPECT_EQ(got.status, want.status) << "record " << i;
      EXPECT_EQ(got.note, want.note) << "record " << i;
      EXPECT_EQ(got.time, want.time) << "record " << i;
      EXPECT_EQ(got.firstByte, want.firstByte) << "record " << i;
    }
  }
}

TEST(ReadSong, RefusesOtherKindsOfFileAtTheFirstBytes) {
  // The MIDI and NUL cases give their length because a plain literal would be cut at its first
  // NUL. "ELF" stands apart from "\x7F" because the E would otherwise be read as one more
  // hexadecimal digit.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "is an empty file, not a song file"},
      {std::string("MThd\0\0\0\x06", 8),
       "is a MIDI file, not a song file: convert it with notepack (midiprep first for files of "
       "format 1 or 2)"},
      {std::string(";\0\0\0", 4), "is a binary file, not a song file"},
      {"\x7F"
       "ELF",
       "is a binary file, not a song file"},
  };
  for (const auto& c : cases) {
    try {
      readSongText(c.text);
      ADD_FAILURE() << "taken as a song: " << c.message;
    } catch (const SongError& e) {
      // A fault of the whole file carries no position, so only the flag and the message are
      // compared.
      EXPECT_TRUE(e.whole) << c.message;
      EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST(ReadSong, GivesEachRecordBeforeTheFaultAfterIt) {
  // A reader that streams must hand out what is good before it fails.
  const std::string text = kHead + kFull + "        DB   $00,$80,$4G\n";
  InStream in(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  SongReader reader(in);
  Record record;
  std::size_t read = 0;
  try {
    while (reader.next(record)) ++read;
    ADD_FAILURE() << "the fault was not found";
  } catch (const SongError& e) {
    EXPECT_EQ(e.at.line, 10u);
    // The bad digit is in the third byte, whose $ is at column 13 + 4 * 2 + 1 = 22, which puts the
    // G at 24.
    EXPECT_EQ(e.at.column, 24u);
  }
  // The five records of the full line came out first. The closing line is decoded as a whole
  // before its bytes are used, so its fault leaves no part of a sixth.
  EXPECT_EQ(read, 5u);
}

}  // namespace
}  // namespace notepack::sngdump
