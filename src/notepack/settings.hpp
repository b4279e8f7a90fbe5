// The converter's fixed values: the song file's text conventions, the sound
// driver's limits and the defaults of a run. They are fixed when the program
// is built; a run owns one instance and every module reads it from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "smf.hpp"
#include "sound_driver.hpp"

namespace notepack {

struct Settings {
  // The directive at the head of every data line of the song file.
  std::string_view db_type = "DB";
  // The mark in front of every two-digit hexadecimal byte.
  char hex_prefix = '$';
  // How many notes the sound driver can play at once.
  std::int16_t polyphony_limit = kPolyphonyLimit;
  // Microseconds per quarter note until the track sets a tempo: the
  // Standard MIDI File default of 120 beats a minute.
  std::uint32_t default_tempo = kDefaultTempo;
  // Size of the event data buffer; it grows only for longer meta data.
  std::size_t buffer_size = 128;
  // The usage text, shown without arguments and when no input is named.
  std::string_view help1 =
      "Usage: NOTEPACK infile [outfile[.SNG]]\n\n"
      "Converts a format 0 MIDI file to an includable ASCII file\n"
      "for use with Quorvane Technologies music drivers.\n";
};

}  // namespace notepack
