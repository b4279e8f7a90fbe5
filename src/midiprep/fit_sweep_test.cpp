#include "fit_sweep.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace notepack::midiprep {
namespace {

TEST(SoundingKeys, AnswersTheHighestAndLowestKeyAsTheNotesEnd) {
  SoundingKeys<std::uint32_t> keys;
  EXPECT_EQ(keys.highest(0), SoundingKeys<std::uint32_t>::kNone);
  EXPECT_EQ(keys.lowest(0), SoundingKeys<std::uint32_t>::kNone);
  keys.add(100, 10);  // above 64 and below it, so both words of keys are read
  keys.add(30, 20);
  keys.add(60, 5);
  keys.add(60, 15);  // a second note of 60: the later end counts
  struct Asked {
    std::uint32_t now;
    int highest, lowest;
  };
  const std::vector<Asked> asked = {{0, 100, 30}, {9, 100, 30}, {10, 60, 30},
                                    {15, 30, 30}, {19, 30, 30}, {20, -1, -1}};
  for (const Asked& a : asked) {
    EXPECT_EQ(keys.highest(a.now), a.highest) << "at " << a.now;
    EXPECT_EQ(keys.lowest(a.now), a.lowest) << "at " << a.now;
  }
  // A key ended and cleared sounds again when a note of it begins.
  keys.add(100, 40);
  keys.add(0, 30);
  keys.add(127, 25);
  EXPECT_EQ(keys.highest(24), 127);
  EXPECT_EQ(keys.highest(25), 100);
  EXPECT_EQ(keys.lowest(29), 0);
  EXPECT_EQ(keys.lowest(30), 100);
  EXPECT_EQ(keys.endOf(100), 40u);
  EXPECT_EQ(keys.endOf(5), 0u);  // never begun
}

}  // namespace
}  // namespace notepack::midiprep
