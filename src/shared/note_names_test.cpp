/*
 * Checks note names around middle C, where the octave changes between 59 and 60, and at both ends
 * of the MIDI range.
 */
#include "note_names.hpp"

#include <gtest/gtest.h>

namespace notepack {
namespace {

TEST(NoteName, CountsOctavesFromMiddleCAsC4) {
  EXPECT_EQ(noteName(60), "C4");
  EXPECT_EQ(noteName(69), "A4");
  EXPECT_EQ(noteName(61), "C#4");
  EXPECT_EQ(noteName(59), "B3");
  EXPECT_EQ(noteName(0), "C-1");
  EXPECT_EQ(noteName(11), "B-1");
  EXPECT_EQ(noteName(127), "G9");
  // Above the MIDI range: 188 is 15 times 12 plus 8, so octave 14 and the name at index 8, G#.
  EXPECT_EQ(noteName(188), "G#14");
}

}  // namespace
}  // namespace notepack
