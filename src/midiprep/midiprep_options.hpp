// What midiprep's command line asks for: plain data, filled in by the CLI11
// bindings in midiprep.cpp (one line per option there).
#pragma once

#include <optional>
#include <string>

#include "prepare.hpp"
#include "select.hpp"
#include "voice_fit.hpp"

namespace notepack::midiprep {

struct Options {
  std::string in;
  std::string out;
  PrepareOptions prepare;
  bool keepTime = false;       // keep ticks, division and tempos (not --retime)
  bool allowOverflow = false;  // write even where more than 7 notes sound
  bool verbose = false;        // every warning and every place over the limit
  bool fit = false;            // fit the song into fitOptions.voices voices
  FitOptions fitOptions;
  std::optional<std::string> priority;      // channels, most important first
  std::optional<std::string> drumChannels;  // in place of channel 9
  std::string giveWay = "loss";             // the rule: loss or time
  std::string end = "track";                // where the song ends: track, bar or note
  std::optional<int> minNoteMs;             // if given; else the rule's default
  std::string report;                       // a table of every change, if named
  std::string removed;                      // what was cut away as MIDI, if named
  bool info = false;                        // describe the song, write nothing
  bool force = false;                       // replace files that midiprep did not write
  SelectionLists selection;                 // the tracks and channels to keep, as written
};

}  // namespace notepack::midiprep
