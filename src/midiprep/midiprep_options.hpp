// What midiprep's command line asks for: plain data, filled in by the CLI11
// bindings in midiprep.cpp (one line per option there).
#pragma once

#include <string>

#include "prepare.hpp"

namespace notepack::midiprep {

struct Options {
  std::string in;
  std::string out;
  PrepareOptions prepare;
  bool keepTime = false;       // keep ticks, division and tempos (not --retime)
  bool allowOverflow = false;  // write even where more than 7 notes sound
};

}  // namespace notepack::midiprep
