// --info: what a song holds, for choosing what to keep before fitting it
// into the driver's voices. Per track its name, events and channels; per
// channel its instrument, notes, range and peak of notes at once; the song's
// length, tempo map, metre and peak, and how far the peak falls without each
// channel.
// Gathered as numbers first (FileInfo), written as text last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bar_beat.hpp"
#include "select.hpp"
#include "smf_parser.hpp"
#include "smf_timeline.hpp"

namespace notepack::midiprep {

struct TrackInfo {
  unsigned number = 0;         // from 1, in file order
  std::string name;            // its first track name, else instrument name, as stored
  std::size_t events = 0;      // all but the end of track
  std::uint16_t channels = 0;  // bit c set: it holds events of channel c
};

struct ChannelInfo {
  unsigned channel = 0;
  std::vector<unsigned> programs;  // each program change's program, first time only
  std::size_t notes = 0;           // notes that sound (paired, of some length)
  unsigned lowest = 0;             // note numbers, when there are notes
  unsigned highest = 0;
  int peak = 0;             // its own largest count of notes at once
  int songPeakWithout = 0;  // the song's peak if this channel were left out
};

// What --info reports of one MIDI file.
struct FileInfo {
  std::uint16_t format = 0;
  std::uint16_t division = 0;
  std::vector<TrackInfo> tracks;
  std::vector<ChannelInfo> channels;  // the channels with events, ascending
  ExactTime length;                   // to the latest end of track
  // The tempo map and the metre: each tempo event's microseconds a quarter
  // note and each time signature's numerator and denominator, in time order;
  // the format's defaults (120 beats a minute, 4/4) first when the song
  // starts without one.
  std::vector<std::uint32_t> tempos;
  std::vector<std::pair<unsigned, unsigned>> timeSignatures;
  // The converter's largest count of notes sounding at once (note-offs of an
  // instant before its note-ons), and where it is first reached.
  int peak = 0;
  ExactTime peakTime;
  BarBeat peakPlace;
  NotesLeftOut leftOut;  // by the walk, which the warnings name
};

// What --info tells of a file, from one walk along its timeline, which holds an
// instant at a time; of a held file, only the events that `keep` keeps.
FileInfo gatherInfo(const MidiFile& file, const EventFilter& keep = {});

// The file info as the table that --info prints, headed by the file's name and,
// when the selection left something out, by what it was. The channels of
// `drumChannels` (a bit each) play drums: their range is named by drum sound.
std::string infoText(const FileInfo& info, const std::string& fileName,
                     const SelectionCounts& leftOut, std::uint16_t drumChannels);

}  // namespace notepack::midiprep
