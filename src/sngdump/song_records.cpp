/*
 * Pairs note-offs with note-ons as records arrive one by one, and words notes for reports. A
 * note-on is queued under its channel and number in add, and a note-off takes an entry back out of
 * that queue; whatever is still queued when finish runs is listed as hanging. Records must come in
 * song order, because the latest one's time becomes the length. After finish the analysis has been
 * moved out, so nothing may be added.
 */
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
  const std::size_t index = analysis_.records++;
  const unsigned key = noteKey(r.channel(), r.note & 0x7Fu);
  analysis_.length = r.time;
  if (r.isNoteOn()) {
    ++analysis_.noteOnsPerChannel[r.channel()];
    // Must come before the push_back below: the size at this point is the index the new note will
    // get. Without kept notes it stays 0 and is not read.
    sounding_.push(key, {static_cast<std::uint32_t>(analysis_.notes.size()), r.time, index});
    if (keepNotes_) {
      analysis_.notes.push_back({r.channel(), r.note, r.time, r.time, index, 0, false});
    }
    ++count_;
    if (count_ > analysis_.peak) {
      analysis_.peak = count_;
      analysis_.peakRecord = index;
      analysis_.peakTime = r.time;
    }
    if (count_ > kPolyphonyLimit) {
      if (keepNotes_ || analysis_.crowds.size() < kPlacesShown)
        analysis_.crowds.push_back({index, r.time, count_});
      ++analysis_.crowdCount;
    }
    return;
  }
  // A closing record whose key still sounds falls through and ends that note like any other
  // note-off.
  if (!sounding_.sounds(key) && restToEnd) {
    analysis_.restToEnd = RestToEnd{index, r.delay};
    return;
  }
  const std::optional<Sounding> ended = sounding_.pop(key);
  if (!ended) {
    if (analysis_.strayOffs.size() < kPlacesShown) {
      analysis_.strayOffs.push_back(
          {index, r.time, static_cast<std::uint8_t>(r.channel()), r.note});
    }
    ++analysis_.strayOffCount;
    return;
  }
  if (keepNotes_) {
    Note& note = analysis_.notes[ended->noteIndex];
    note.end = r.time;
    note.offRecord = index;
    note.released = true;
  }
  // Reached only when a note was ended, so stray note-offs and the closing rest cannot take the
  // count below zero.
  --count_;
}

Analysis Analyser::finish() {
  for (Note& n : analysis_.notes) {
    if (n.released) continue;
    n.end = analysis_.length;
    n.offRecord = analysis_.records;
  }
  // The notes still sounding, in note-on order.
  std::vector<Note> hanging;
  sounding_.forEach([&](unsigned key, const Sounding& s) {
    hanging.push_back({keyChannel(key), keyNote(key), s.start, analysis_.length, s.onRecord,
                       analysis_.records, false});
  });
  std::sort(hanging.begin(), hanging.end(),
            [](const Note& x, const Note& y) { return x.onRecord < y.onRecord; });
  // Counted before the cut and cut after the sort: 27 hanging notes give a count of 27 and the
  // five earliest as places.
  analysis_.hangingCount = hanging.size();
  if (hanging.size() > kPlacesShown) hanging.resize(kPlacesShown);
  analysis_.hanging = std::move(hanging);
  // Moved out, not copied: a picture's notes would otherwise be held twice.
  return std::move(analysis_);
}

Analysis analyse(const std::vector<Record>& records) {
  Analyser analyser(true);
  for (const Record& r : records) analyser.add(r);
  return analyser.finish();
}

}  // namespace notepack::sngdump
