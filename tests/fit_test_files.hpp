// What the fit's tests share: a test file read as the fit reads it, and the
// fit's options for a number of voices, everything else at its default.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_build.hpp"
#include "smf_parser.hpp"
#include "voice_fit.hpp"

namespace notepack::testing {

// The file of `bytes`, which the tests build whole: a warning is a fault of
// the test's own bytes.
inline MidiFile readClean(const Bytes& bytes) {
  std::vector<std::string> warnings;
  MidiFile file = parseMidiFile(bytes, warnings);
  EXPECT_TRUE(warnings.empty());
  return file;
}

inline midiprep::FitOptions voices(int n) {
  midiprep::FitOptions options;
  options.voices = n;
  return options;
}

}  // namespace notepack::testing
