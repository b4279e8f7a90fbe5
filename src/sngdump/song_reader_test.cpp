#include "song_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "song_records.hpp"

namespace notepack::sngdump {
namespace {

const std::string kHead =
    ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - TUNE.MID\n\n\nsong_TUNE\n";
const std::string kFull =
    "        DB   $00,$90,$3C,$00,$90,$40,$00,$90,$43,$80,$A6,$80,$3C,$00,$80,$40\n";

TEST(ReadSong, ReadsTheHeaderTheLabelAndTheBytes) {
  const Song song = readSong(kHead + kFull + "        DB   $00,$80,$43\n");
  EXPECT_EQ(song.inputName, "TUNE.MID");
  EXPECT_EQ(song.label, "song_TUNE");
  ASSERT_EQ(song.bytes.size(), 19u);
  EXPECT_EQ(song.bytes[9], 0x80);
  EXPECT_EQ(song.bytes[10], 0xA6);
  EXPECT_EQ(song.where[16].line, 10u);
  EXPECT_EQ(song.where[16].column, 14u);
}

TEST(ReadSong, AcceptsCrlfLineEndsAndAnEmptyClosingLine) {
  std::string text = kHead + kFull + "\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Song song = readSong(crlf);
  EXPECT_EQ(song.bytes.size(), 16u);
  EXPECT_EQ(readSong(kHead + "\n").bytes.size(), 0u);
  EXPECT_EQ(
      readSong(";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - ..\\TUNE.MID\n\n\nsong_\n\n")
          .label,
      "song_");
}

TEST(ReadSong, NamesTheLineAndColumnOfTheFirstFault) {
  struct Case {
    std::string text;
    std::size_t line, column;
    std::string message;
  };
  const Case cases[] = {
      {"", 1, 1, "the file is empty; a song file starts with its comment header"},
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
  };
  for (const Case& c : cases) {
    try {
      readSong(c.text);
      ADD_FAILURE() << "no fault found in: " << c.text;
    } catch (const SongError& e) {
      EXPECT_EQ(e.message, c.message) << c.text;
      EXPECT_EQ(e.at.line, c.line) << c.message;
      EXPECT_EQ(e.at.column, c.column) << c.message;
    }
  }
}

TEST(DecodeRecords, SplitsTheStreamAndReportsACutRecord) {
  const Song song = readSong(kHead + kFull + "        DB   $00,$80,$43\n");
  const std::vector<Record> records = decodeRecords(song);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[3].delay, 166);
  EXPECT_EQ(records[3].time, 166);
  EXPECT_EQ(records[3].firstByte, 9u);
  EXPECT_FALSE(records[3].isNoteOn());
  EXPECT_EQ(records[5].note, 0x43);

  try {
    decodeRecords(readSong(kHead + "        DB   $00,$90,$3C,$80,$A6,$80\n"));
    ADD_FAILURE() << "a cut record was taken whole";
  } catch (const SongError& e) {
    EXPECT_EQ(e.message, "the data ends inside a note record that starts at line 9, column 26");
    EXPECT_EQ(e.at.line, 9u);
    EXPECT_EQ(e.at.column, 34u);
  }
  try {
    decodeRecords(readSong(kHead + "        DB   $00,$A0,$3C\n"));
    ADD_FAILURE() << "a controller was taken as a note record";
  } catch (const SongError& e) {
    EXPECT_EQ(e.message, "a record's status byte must be a note-on ($9n) or note-off ($8n)");
    EXPECT_EQ(e.at.column, 18u);
  }
}

}  // namespace
}  // namespace notepack::sngdump
