// What sngdump's command line asks for: plain data, filled in by the CLI11
// bindings in sngdump.cpp (one line per option there).
#pragma once

#include <optional>
#include <string>

#include "piano_roll_layout.hpp"

namespace notepack::sngdump {

// A game's song lasts minutes: two hours of sound is generous, and already
// 635 MB of WAV at 44100 Hz. A longer rendering is more likely a song that
// was not meant (a rest of days) than one wanted.
inline constexpr unsigned kDefaultMaxMinutes = 120;

struct Options {
  std::string song;                          // the song file to read; "-" for standard input
  std::optional<std::string> svg;            // where to draw the piano roll
  std::optional<std::string> midi;           // the MIDI file to compare the timing with
  std::optional<std::string> bars;           // the MIDI file whose bars the picture shows
  std::optional<std::string> removed;        // what a fit took away, drawn beside what it kept
  double rowSeconds = kDefaultRowSeconds;    // of the song in each row of the picture
  std::optional<std::string> wav;            // where to write the song as sound
  unsigned rate = 44100;                     // samples per second of that sound
  unsigned maxMinutes = kDefaultMaxMinutes;  // the longest song rendered as sound
  double toleranceMs = 1.5;                  // the largest timing difference that passes
  bool summaryOnly = false;                  // no line per record
  bool list = false;                         // the listing also beside a picture or a sound
  bool json = false;                         // one JSON document instead of text
  std::optional<std::string> drumChannels;   // in place of channel 9
};

}  // namespace notepack::sngdump
