#include "song_records.hpp"

#include <algorithm>

#include "note_names.hpp"
#include "sound_driver.hpp"

namespace notepack::sngdump {

std::string noteLabel(std::uint16_t drumChannels, unsigned channel, unsigned note) {
  return isDrumChannel(drumChannels, channel) ? drumNoteName(note) : noteName(note);
}

std::string describeNote(std::uint16_t drumChannels, unsigned channel, unsigned note) {
  const std::string name = isDrumChannel(drumChannels, channel)
                               ? drumNoteName(note)
                               : noteName(note) + " (" + std::to_string(note) + ")";
  return name + " on channel " + std::to_string(channel);
}

Analyser::Analyser(bool keepNotes) : keepNotes_(keepNotes) {}

void Analyser::add(const Record& r, bool restToEnd) {
  const std::size_t index = a_.records++;
  const unsigned key = noteKey(r.channel(), r.note & 0x7Fu);
  a_.length = r.time;
  if (r.isNoteOn()) {
    ++a_.noteOnsPerChannel[r.channel()];
    sounding_.push(key, {static_cast<std::uint32_t>(a_.notes.size()), r.time, index});
    if (keepNotes_) {
      a_.notes.push_back({r.channel(), r.note, r.time, r.time, index, 0, false});
    }
    ++count_;
    if (count_ > a_.peak) {
      a_.peak = count_;
      a_.peakRecord = index;
      a_.peakTime = r.time;
    }
    if (count_ > kPolyphonyLimit) {
      if (keepNotes_ || a_.crowds.size() < kPlacesShown)
        a_.crowds.push_back({index, r.time, count_});
      ++a_.crowdCount;
    }
    return;
  }
  if (!sounding_.sounds(key) && restToEnd) {
    a_.restToEnd = RestToEnd{index, r.delay};
    return;
  }
  const std::optional<Sounding> ended = sounding_.pop(key);
  if (!ended) {
    if (a_.strayOffs.size() < kPlacesShown) {
      a_.strayOffs.push_back({index, r.time, static_cast<std::uint8_t>(r.channel()), r.note});
    }
    ++a_.strayOffCount;
    return;
  }
  if (keepNotes_) {
    Note& note = a_.notes[ended->noteIndex];
    note.end = r.time;
    note.offRecord = index;
    note.released = true;
  }
  --count_;
}

Analysis Analyser::finish() {
  for (Note& n : a_.notes) {
    if (n.released) continue;
    n.end = a_.length;
    n.offRecord = a_.records;
  }
  // The notes still sounding, in note-on order.
  std::vector<Note> hanging;
  sounding_.forEach([&](unsigned key, const Sounding& s) {
    hanging.push_back({key >> 7, key & 0x7Fu, s.start, a_.length, s.onRecord, a_.records, false});
  });
  std::sort(hanging.begin(), hanging.end(),
            [](const Note& x, const Note& y) { return x.onRecord < y.onRecord; });
  a_.hangingCount = hanging.size();
  if (hanging.size() > kPlacesShown) hanging.resize(kPlacesShown);
  a_.hanging = std::move(hanging);
  // Moved out, not copied: a picture's notes would otherwise be held twice.
  return std::move(a_);
}

Analysis analyse(const std::vector<Record>& records) {
  Analyser analyser(true);
  for (const Record& r : records) analyser.add(r);
  return analyser.finish();
}

}  // namespace notepack::sngdump
