/*
 * Checks the name tables and the texts built from them. The table tests compare names at chosen
 * numbers, then collect all the names in a set to find repeats. The last test runs the full and
 * the short instrument text over the same program lists, so that their agreement on short lists
 * and their difference on longer ones stand side by side.
 */
#include "general_midi.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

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
  // 128 is the first number past the table and has to give an empty view, not a read beyond the
  // end.
  EXPECT_EQ(generalMidiProgram(128), "");
  // A set keeps equal names once, so a name pasted over another leaves fewer than 128 entries,
  // even at a place the cases above don't look at.
  std::set<std::string_view> names;
  for (unsigned p = 0; p < 128; ++p) names.insert(generalMidiProgram(p));
  EXPECT_EQ(names.size(), 128u) << "a name is given twice";
}

// Both ends of the key map and sounds spread between them, so that a table
// shifted by one or a sound left out shows; keys outside it by their number.
TEST(GeneralMidi, NamesTheDrumOfEachStandardKey) {
  // Keys 34 and 82 lie just outside the map and 35 and 81 are its ends, so a bound that is off by
  // one fails here. An empty sound goes with the "drum" and number form of the name.
  const struct {
    unsigned key;
    std::string_view sound;
    std::string name;
  } cases[] = {
      {34, "", "drum 34"},
      {35, "Acoustic Bass Drum", "Acoustic Bass Drum (35)"},
      {36, "Bass Drum 1", "Bass Drum 1 (36)"},
      {38, "Acoustic Snare", "Acoustic Snare (38)"},
      {42, "Closed Hi-Hat", "Closed Hi-Hat (42)"},
      {46, "Open Hi-Hat", "Open Hi-Hat (46)"},
      {49, "Crash Cymbal 1", "Crash Cymbal 1 (49)"},
      {51, "Ride Cymbal 1", "Ride Cymbal 1 (51)"},
      {59, "Ride Cymbal 2", "Ride Cymbal 2 (59)"},
      {60, "Hi Bongo", "Hi Bongo (60)"},
      {70, "Maracas", "Maracas (70)"},
      {75, "Claves", "Claves (75)"},
      {81, "Open Triangle", "Open Triangle (81)"},
      {82, "", "drum 82"},
      {0, "", "drum 0"},
      {127, "", "drum 127"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generalMidiDrum(c.key), c.sound) << c.key;
    EXPECT_EQ(drumNoteName(c.key), c.name) << c.key;
  }
  // The 47 keys from 35 to 81 must give 47 different sounds.
  std::set<std::string_view> sounds;
  for (unsigned key = 35; key <= 81; ++key) sounds.insert(generalMidiDrum(key));
  EXPECT_EQ(sounds.size(), 47u) << "a sound is given twice or left empty";
  // Needed beside the size: a single empty sound would count as one distinct entry and leave the
  // total at 47.
  EXPECT_EQ(sounds.count(""), 0u);
}

// The cases cover no program, one, two and three, as the short text changes form from two on. The
// last case gives programs together with the drum flag, to show that the flag wins.
TEST(GeneralMidi, NamesAChannelsInstrumentsInFullOrInAFewWords) {
  const struct {
    std::vector<unsigned> programs;
    bool drums;
    std::string full;
    std::string few;
  } cases[] = {
      {{},
       false,
       "Acoustic Grand Piano (no program change)",
       "Acoustic Grand Piano (no program change)"},
      {{56}, false, "Trumpet", "Trumpet"},
      {{19, 0}, false, "Church Organ, Acoustic Grand Piano", "Church Organ and 1 more"},
      {{40, 41, 42}, false, "Violin, Viola, Cello", "Violin and 2 more"},
      {{}, true, "drums", "drums"},
      {{0, 25}, true, "drums", "drums"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instrumentText(c.programs, c.drums), c.full);
    EXPECT_EQ(shortInstrumentText(c.programs, c.drums), c.few);
  }
}

}  // namespace
}  // namespace notepack
