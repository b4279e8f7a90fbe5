#include "song_records.hpp"

#include <deque>
#include <map>
#include <string>

#include "delay.hpp"
#include "sound_driver.hpp"

namespace notepack::sngdump {
namespace {

std::string positionText(const Song& song, std::size_t byte) {
  const Position& p = song.where[byte];
  return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

}  // namespace

std::vector<Record> decodeRecords(const Song& song) {
  std::vector<Record> records;
  const std::vector<std::uint8_t>& bytes = song.bytes;
  std::int64_t time = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    const std::size_t delayBytes = delayHasSecondByte(bytes[i]) ? 2 : 1;
    if (start + delayBytes + 2 > bytes.size()) {
      const Position at = song.where.back();
      throw SongError{
          at, "the data ends inside a note record that starts at " + positionText(song, start)};
    }
    Record r;
    r.delay = decodeDelay(bytes[i], delayBytes == 2 ? bytes[i + 1] : 0);
    r.status = bytes[i + delayBytes];
    r.note = bytes[i + delayBytes + 1];
    if ((r.status & 0xF0) != 0x80 && (r.status & 0xF0) != 0x90) {
      throw SongError{song.where[i + delayBytes],
                      "a record's status byte must be a note-on ($9n) or note-off ($8n)"};
    }
    time += r.delay;
    r.time = time;
    r.firstByte = start;
    records.push_back(r);
    i = start + delayBytes + 2;
  }
  return records;
}

Analysis analyse(const std::vector<Record>& records) {
  Analysis a;
  // The sounding notes of each channel and number, earliest first.
  std::map<unsigned, std::deque<std::size_t>> sounding;
  int count = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    const unsigned key = r.channel() << 8 | r.note;
    if (r.isNoteOn()) {
      ++a.noteOnsPerChannel[r.channel()];
      sounding[key].push_back(a.notes.size());
      a.notes.push_back({r.channel(), r.note, r.time, r.time, i, records.size(), false});
      ++count;
      if (count > a.peak) {
        a.peak = count;
        a.peakRecord = i;
      }
      if (count > kPolyphonyLimit) a.crowds.push_back({i, r.time, count});
    } else {
      std::deque<std::size_t>& notes = sounding[key];
      if (notes.empty()) {
        a.strayOffs.push_back(i);
        continue;
      }
      Note& ended = a.notes[notes.front()];
      notes.pop_front();
      ended.end = r.time;
      ended.offRecord = i;
      ended.released = true;
      --count;
    }
  }
  a.length = records.empty() ? 0 : records.back().time;
  for (Note& n : a.notes) {
    if (!n.released) n.end = a.length;
  }
  return a;
}

}  // namespace notepack::sngdump
