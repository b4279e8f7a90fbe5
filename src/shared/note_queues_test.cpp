#include "note_queues.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace notepack {
namespace {

// What is left, as "channel/note:value" in the order forEach gives it.
std::vector<std::string> remaining(const NoteQueues<int>& queues) {
  std::vector<std::string> out;
  queues.forEach([&](unsigned key, int value) {
    out.push_back(std::to_string(keyChannel(key)) + "/" + std::to_string(keyNote(key)) + ":" +
                  std::to_string(value));
  });
  return out;
}

TEST(NoteQueues, EndsTheEarliestNoteOfEachKeyAndNoOther) {
  NoteQueues<int> queues;
  const unsigned c4 = noteKey(0, 60);
  const unsigned c4OnTen = noteKey(10, 60);
  const unsigned top = noteKey(15, 127);
  queues.push(c4, 1);
  queues.push(c4OnTen, 2);
  queues.push(c4, 3);
  queues.push(top, 4);
  EXPECT_TRUE(queues.sounds(c4));
  EXPECT_FALSE(queues.sounds(noteKey(0, 61)));
  EXPECT_EQ(queues.pop(noteKey(0, 61)), std::nullopt);
  EXPECT_EQ(queues.pop(c4), 1);
  EXPECT_EQ(remaining(queues), (std::vector<std::string>{"0/60:3", "10/60:2", "15/127:4"}));
  EXPECT_EQ(queues.pop(c4), 3);
  EXPECT_FALSE(queues.sounds(c4));
  EXPECT_EQ(queues.pop(c4), std::nullopt);
  // A key emptied and filled again starts a fresh queue.
  queues.push(c4, 5);
  queues.push(c4, 6);
  EXPECT_EQ(remaining(queues),
            (std::vector<std::string>{"0/60:5", "0/60:6", "10/60:2", "15/127:4"}));
}

TEST(NoteQueues, ReusesEndedEntriesWithoutMixingQueues) {
  // Notes started and ended in turn on two keys, many times over: the freed
  // entries are taken again, and each key still ends its notes in order.
  NoteQueues<int> queues;
  const unsigned a = noteKey(1, 40);
  const unsigned b = noteKey(2, 40);
  for (int round = 0; round < 100; ++round) {
    queues.push(a, 3 * round);
    queues.push(b, 3 * round + 1);
    queues.push(a, 3 * round + 2);
    ASSERT_EQ(queues.pop(a), 3 * round);
    ASSERT_EQ(queues.pop(b), 3 * round + 1);
    ASSERT_EQ(queues.pop(a), 3 * round + 2);
    ASSERT_FALSE(queues.sounds(a));
    ASSERT_FALSE(queues.sounds(b));
  }
  EXPECT_TRUE(remaining(queues).empty());
}

}  // namespace
}  // namespace notepack
