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

Analyser::Analyser(bool keepNotes) : keepNotes_(keepNotes) {
  head_.fill(kNone);
  tail_.fill(kNone);
}

void Analyser::add(const Record& r, bool restToEnd) {
  const std::size_t index = a_.records++;
  const unsigned key = r.channel() << 7 | (r.note & 0x7Fu);
  a_.length = r.time;
  if (r.isNoteOn()) {
    ++a_.noteOnsPerChannel[r.channel()];
    std::uint32_t slot = free_;
    if (slot == kNone) {
      slot = static_cast<std::uint32_t>(pool_.size());
      pool_.emplace_back();
    } else {
      free_ = pool_[slot].next;
    }
    pool_[slot] = {kNone, static_cast<std::uint32_t>(a_.notes.size()), r.time, index};
    if (tail_[key] == kNone) {
      head_[key] = slot;
    } else {
      pool_[tail_[key]].next = slot;
    }
    tail_[key] = slot;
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
  const std::uint32_t slot = head_[key];
  if (slot == kNone && restToEnd) {
    a_.restToEnd = RestToEnd{index, r.delay};
    return;
  }
  if (slot == kNone) {
    if (a_.strayOffs.size() < kPlacesShown) {
      a_.strayOffs.push_back({index, r.time, static_cast<std::uint8_t>(r.channel()), r.note});
    }
    ++a_.strayOffCount;
    return;
  }
  head_[key] = pool_[slot].next;
  if (head_[key] == kNone) tail_[key] = kNone;
  if (keepNotes_) {
    Note& ended = a_.notes[pool_[slot].noteIndex];
    ended.end = r.time;
    ended.offRecord = index;
    ended.released = true;
  }
  pool_[slot].next = free_;
  free_ = slot;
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
  for (unsigned key = 0; key < head_.size(); ++key) {
    for (std::uint32_t slot = head_[key]; slot != kNone; slot = pool_[slot].next) {
      hanging.push_back({key >> 7, key & 0x7Fu, pool_[slot].start, a_.length, pool_[slot].onRecord,
                         a_.records, false});
    }
  }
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
