#include "general_midi.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace notepack {
namespace {

// The first of each family of eight, and the last program: a table shifted
// by one anywhere shows up here.
TEST(GeneralMidi, NamesEachFamilyAtItsPlace) {
  const struct {
    unsigned program;
    std::string_view name;
  } cases[] = {
      {0, "Acoustic Grand Piano"},
      {8, "Celesta"},
      {16, "Drawbar Organ"},
      {19, "Church Organ"},
      {24, "Acoustic Guitar (nylon)"},
      {32, "Acoustic Bass"},
      {40, "Violin"},
      {48, "String Ensemble 1"},
      {56, "Trumpet"},
      {64, "Soprano Sax"},
      {72, "Piccolo"},
      {73, "Flute"},
      {80, "Lead 1 (square)"},
      {88, "Pad 1 (new age)"},
      {96, "FX 1 (rain)"},
      {104, "Sitar"},
      {112, "Tinkle Bell"},
      {120, "Guitar Fret Noise"},
      {127, "Gunshot"},
  };
  for (const auto& c : cases) EXPECT_EQ(generalMidiProgram(c.program), c.name) << c.program;
  EXPECT_EQ(generalMidiProgram(128), "");
  std::set<std::string_view> names;
  for (unsigned p = 0; p < 128; ++p) names.insert(generalMidiProgram(p));
  EXPECT_EQ(names.size(), 128u) << "a name is given twice";
}

}  // namespace
}  // namespace notepack
