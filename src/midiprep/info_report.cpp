/*
 * Gathers the figures of a song and lays them out as text. gatherInfo first passes over each track
 * for its name, event count and channels, then walks the merged timeline once, keeping running
 * counts of sounding notes from which the peaks are taken. infoText reads only the finished
 * FileInfo and its other arguments, never the song, so whatever it prints must have been stored
 * during gathering. Channel sets travel between the two as 16-bit masks, one bit a channel.
 */
#include "info_report.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "general_midi.hpp"
#include "note_names.hpp"
#include "number_list.hpp"
#include "smf.hpp"
#include "sound_driver.hpp"
#include "unit_text.hpp"

namespace notepack::midiprep {
namespace {

// It sizes the arrays that gatherInfo indexes by an event's channel, and matches the width of the
// channel masks.
constexpr unsigned kChannels = 16;

// Calls `take` on each event of track `t` that `keep` keeps, in file order.
template <typename Take>
void forEachEvent(const MidiFile& file, std::size_t t, const EventFilter& keep, Take take) {
  // Events already in memory are all passed on; `keep` is asked only for a held file, in the loop
  // below.
  if (!file.held) {
    for (const Event& e : file.tracks[t].events) take(e);
    return;
  }
  HeldEvents events(file, t);
  // One Event is refilled for each step, so `take` must copy what it wants to keep. An empty
  // filter keeps everything.
  for (Event e; events.next(e);) {
    if (!keep || keep(e)) take(e);
  }
}

// A track's name, events and channels, from one pass over its events.
TrackInfo trackInfo(const MidiFile& file, std::size_t t, const EventFilter& keep) {
  TrackInfo track{static_cast<unsigned>(t + 1), "", 0, 0};
  const auto text = [&](const Event& e) {
    const std::span<const std::uint8_t> bytes = file.bytesOf(e);
    return std::string(bytes.begin(), bytes.end());
  };
  // A flag of its own, not a test for an empty name: a track name event with no text still counts
  // as the name, and the instrument name does not replace it.
  bool named = false;
  std::optional<std::string> instrument;
  forEachEvent(file, t, keep, [&](const Event& e) {
    ++track.events;
    if (e.kind == EventKind::kChannel) {
      // Events on channels 0 and 9 give 0x0201.
      track.channels = static_cast<std::uint16_t>(track.channels | 1u << e.channel());
    } else if (e.isMeta(kMetaTrackName) && !named) {
      track.name = text(e);
      named = true;
    } else if (e.isMeta(kMetaInstrumentName) && !instrument) {
      instrument = text(e);
    }
  });
  if (!named && instrument) track.name = *instrument;
  return track;
}

// A name as one line of text: control bytes shown as '?', trailing blanks
// (some programs pad their texts) cut.
std::string printable(const std::string& name) {
  std::string text;
  for (char ch : name) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte; as
    // unsigned it is kept, so UTF-8 names survive.
    const auto byte = static_cast<unsigned char>(ch);
    text += byte < 0x20 || byte == 0x7F ? '?' : ch;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The set bits as ascending channel numbers: 0x0201 gives 0 and 9.
std::vector<unsigned> channelList(std::uint16_t channels) {
  std::vector<unsigned> list;
  for (unsigned c = 0; c < kChannels; ++c) {
    if (channels >> c & 1) list.push_back(c);
  }
  return list;
}

bool isDrum(std::uint16_t drumChannels, unsigned channel) {
  return (drumChannels >> channel & 1u) != 0;
}

// The width is a minimum: longer text comes back whole. Comparing first keeps the unsigned
// subtraction from wrapping round.
std::string padLeft(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string beatsAMinute(std::uint32_t tempo) {
  char text[32];
  // Four significant digits: 333333 microseconds a quarter note gives "180", 16777215 gives
  // "3.576". A tempo of 0 counts as 1, which avoids dividing by zero.
  std::snprintf(text, sizeof text, "%.4g", 60e6 / std::max<std::uint32_t>(tempo, 1));
  return text;
}

// "tempo: 112 beats a minute", or its range and how often it changes.
std::string tempoText(const std::vector<std::uint32_t>& tempos) {
  if (tempos.empty())
    return "tempo: " + beatsAMinute(kDefaultTempo) + " beats a minute (no tempo event)\n";
  std::size_t changes = 0;
  // Only a tempo that differs from the one before is a change: 500000, 500000, 400000, 500000 has
  // two.
  for (std::size_t i = 1; i < tempos.size(); ++i) changes += tempos[i] != tempos[i - 1] ? 1 : 0;
  // Tempos are microseconds a quarter note, so the smallest value is the fastest.
  const auto [fastest, slowest] = std::minmax_element(tempos.begin(), tempos.end());
  if (changes == 0) return "tempo: " + beatsAMinute(tempos[0]) + " beats a minute\n";
  return "tempo: " + beatsAMinute(*slowest) + " to " + beatsAMinute(*fastest) +
         " beats a minute, " + counted(changes, "change", "changes") + "\n";
}

// "time signature: 4/4", or each one that the song takes, in order.
std::string metreText(const std::vector<std::pair<unsigned, unsigned>>& signatures) {
  if (signatures.empty()) return "time signature: 4/4 (no time signature event)\n";
  // Each signature is listed once, where it first appears: 4/4, 3/4, 4/4 prints as "4/4, 3/4".
  std::vector<std::pair<unsigned, unsigned>> taken;
  for (const auto& signature : signatures) {
    if (std::find(taken.begin(), taken.end(), signature) == taken.end()) taken.push_back(signature);
  }
  std::string text = taken.size() == 1 ? "time signature:" : "time signatures:";
  for (std::size_t i = 0; i < taken.size(); ++i) {
    text += (i == 0 ? " " : ", ") + std::to_string(taken[i].first) + "/" +
            std::to_string(taken[i].second);
  }
  return text + "\n";
}

}  // namespace

FileInfo gatherInfo(const MidiFile& file, const EventFilter& keep) {
  FileInfo info;
  info.format = file.format;
  info.division = file.division;
  std::uint16_t used = 0;
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    TrackInfo track = trackInfo(file, t, keep);
    used = static_cast<std::uint16_t>(used | track.channels);
    info.tracks.push_back(std::move(track));
  }

  std::array<ChannelInfo, kChannels> channels{};
  // Notes sounding now, by channel; `total` is their sum and must change with them.
  std::array<int, kChannels> sounding{};
  int total = 0;
  BarCounter bars(file.division);
  // The walk gets the same filter as the track pass, so both count the same selection.
  const TimelineTotals totals = walkTimeline(file, keep, [&](const InstantView& instant) {
    // Ends are counted before beginnings, so a note that stops at the tick where another starts
    // does not overlap it.
    for (const Event* e : instant.offs) {
      --sounding[e->channel()];
      --total;
    }
    for (const Event* e : instant.ons) {
      ChannelInfo& channel = channels[e->channel()];
      const unsigned note = e->data[0];
      // The fields start at 0, which would pass for the lowest note, so the first note sets both
      // ends. This has to come before the count goes up.
      channel.lowest = channel.notes == 0 ? note : std::min(channel.lowest, note);
      channel.highest = channel.notes == 0 ? note : std::max(channel.highest, note);
      ++channel.notes;
      ++sounding[e->channel()];
      ++total;
    }
    // Counts can reach a new high only where notes begin. All channels are looked at, silent ones
    // too, since a note on one raises the peak without each other one. With 3 notes on channel 0
    // and 2 on channel 9, the song without channel 0 has 2 and without channel 9 has 3.
    if (!instant.ons.empty()) {
      for (unsigned c = 0; c < kChannels; ++c) {
        channels[c].peak = std::max(channels[c].peak, sounding[c]);
        channels[c].songPeakWithout = std::max(channels[c].songPeakWithout, total - sounding[c]);
      }
      // Strictly greater, so a later instant that only equals the peak does not move its place.
      if (total > info.peak) {
        info.peak = total;
        info.peakTime = instant.time;
        info.peakPlace = bars.at(instant.tick);
      }
    }
    for (const Event* e : instant.others) {
      if (e->kind == EventKind::kChannel && e->type() == kProgramChange) {
        std::vector<unsigned>& programs = channels[e->channel()].programs;
        if (std::find(programs.begin(), programs.end(), e->data[0]) == programs.end()) {
          programs.push_back(e->data[0]);
        }
      }
      if (const std::optional<std::uint32_t> tempo = usableTempo(file, *e)) {
        // A first tempo after the start means the default ruled until then. Listing it lets
        // tempoText include it in the range and count the switch as a change.
        if (info.tempos.empty() && instant.tick > 0) info.tempos.push_back(kDefaultTempo);
        info.tempos.push_back(*tempo);
      }
      if (const std::optional<TimeSignature> signature = bars.noteEvent(file, *e, instant.tick)) {
        if (info.timeSignatures.empty() && instant.tick > 0) info.timeSignatures.emplace_back(4, 4);
        // The denominator is stored as a power of two: 6/8 has the power 3, and 1 << 3 is 8.
        info.timeSignatures.emplace_back(signature->numerator, 1u << signature->denominatorPower);
      }
    }
    return true;
  });
  info.length = totals.end;
  info.leftOut = totals.leftOut;
  // A channel with events but no notes still gets its row. Its number is filled in here, as the
  // array knows it only by position.
  for (unsigned c : channelList(used)) {
    channels[c].channel = c;
    info.channels.push_back(channels[c]);
  }
  return info;
}

// A channel's lowest or highest note: a pitch, or on a drum channel its
// drum sound.
std::string rangeEnd(const ChannelInfo& channel, unsigned key, std::uint16_t drumChannels) {
  // Without notes both ends are still 0, which would be printed as a real key.
  if (channel.notes == 0) return "-";
  return isDrum(drumChannels, channel.channel) ? drumNoteName(key) : noteName(key);
}

std::string infoText(const FileInfo& info, const std::string& fileName,
                     const SelectionCounts& leftOut, std::uint16_t drumChannels) {
  std::string text = fileName + ": format " + std::to_string(info.format) + ", " +
                     counted(info.tracks.size(), "track", "tracks") + ", " +
                     std::to_string(info.division) + " ticks a quarter note\n";
  if (const std::string left = leftOutText(leftOut); !left.empty()) {
    text += "left out: " + left + "\n";
  }
  text += "\ntrack  events  channels  name\n";
  for (const TrackInfo& track : info.tracks) {
    const std::string channels = cli::formatNumberList(channelList(track.channels));
    // The name comes last and may be empty, so the padding before it is trimmed. The trimming
    // stops at the channels column at the latest, which holds at least a "-".
    text += padLeft(std::to_string(track.number), 5) + padLeft(std::to_string(track.events), 8) +
            "  " + padRight(channels.empty() ? "-" : channels, 10) + printable(track.name);
    while (text.back() == ' ') text.pop_back();
    text += "\n";
  }

  // The range's columns as wide as their longest name (a drum sound's).
  std::size_t lowWidth = 8;
  // The low column's 8 and the + 2 below include the gap after it; the gap after the high column
  // belongs to the peak column.
  std::size_t highWidth = 7;
  for (const ChannelInfo& channel : info.channels) {
    lowWidth = std::max(lowWidth, rangeEnd(channel, channel.lowest, drumChannels).size() + 2);
    highWidth = std::max(highWidth, rangeEnd(channel, channel.highest, drumChannels).size());
  }
  text += "\nchannel  notes  " + padRight("lowest", lowWidth) + padRight("highest", highWidth) +
          "  peak  peak without it  instrument\n";
  for (const ChannelInfo& channel : info.channels) {
    // The fixed widths follow the heading: 7 for "channel", 17 for "peak without it" and the two
    // blanks before it.
    text += padLeft(std::to_string(channel.channel), 7) +
            padLeft(std::to_string(channel.notes), 7) + "  " +
            padRight(rangeEnd(channel, channel.lowest, drumChannels), lowWidth) +
            padRight(rangeEnd(channel, channel.highest, drumChannels), highWidth) +
            padLeft(std::to_string(channel.peak), 6) +
            padLeft(std::to_string(channel.songPeakWithout), 17) + "  " +
            instrumentText(channel.programs, isDrum(drumChannels, channel.channel)) + "\n";
  }

  text += "\nlength: " + secondsText(info.length.seconds()) + "\n";
  text += tempoText(info.tempos) + metreText(info.timeSignatures);
  // With no notes the time and place of the peak were never set, so they are not printed.
  if (info.peak == 0) {
    text += "peak: no notes\n";
  } else {
    text += "peak: " + counted(static_cast<std::size_t>(info.peak), "note", "notes") +
            " at once, first at " + secondsText(info.peakTime.seconds()) + " (" +
            barBeatText(info.peakPlace) + "); the driver sounds " +
            std::to_string(kPolyphonyLimit) + "\n";
  }
  return text;
}

}  // namespace notepack::midiprep
