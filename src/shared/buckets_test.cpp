/*
 * Runs the counting sort through its required order, count, lay out, place, and reads the groups
 * back as text. sorted() makes both passes over the same pairs, and groupsOf() joins the groups
 * with bars so that empty ones show. One case instead hands in finished counts and starts at the
 * layout.
 */
#include "buckets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace notepack {
namespace {

using Placed = std::vector<std::pair<std::size_t, char>>;  // group, value

// The groups 0 to `groups` - 1 as text, "|" between them.
std::string groupsOf(const Buckets<char>& buckets, std::size_t groups) {
  std::string text;
  for (std::size_t g = 0; g < groups; ++g) {
    if (g > 0) text += '|';
    for (const char c : buckets[g]) text += c;
  }
  return text;
}

Buckets<char> sorted(const Placed& values) {
  Buckets<char> buckets(5);
  for (const auto& [group, value] : values) buckets.count(group);
  buckets.layOut();
  // For the out-of-order case the groups start at 0, 1, 3, 3 and 5: 'a' goes to slot 3 and moves
  // that start on, so 'c' follows in slot 4.
  for (const auto& [group, value] : values) buckets.place(group, value);
  return buckets;
}

TEST(Buckets, GroupsValuesKeepingTheirOrderWithinAGroup) {
  struct Case {
    const char* name;
    Placed values;
    std::string groups;  // of groups 0 to 4
    std::string all;
  };
  const std::vector<Case> cases = {
      {"none", {}, "||||", ""},
      {"one group", {{0, 'a'}, {0, 'b'}, {0, 'c'}}, "abc||||", "abc"},
      {"out of order", {{3, 'a'}, {1, 'b'}, {3, 'c'}, {0, 'd'}, {1, 'e'}}, "d|be||ac|", "dbeac"},
      {"the last group alone", {{4, 'z'}}, "||||z", "z"},
  };
  for (const Case& c : cases) {
    const Buckets<char> buckets = sorted(c.values);
    EXPECT_EQ(groupsOf(buckets, 5), c.groups) << c.name;
    EXPECT_EQ(std::string(buckets.all().begin(), buckets.all().end()), c.all) << c.name;
    // Past the last group counted there is nothing.
    EXPECT_TRUE(buckets[5].empty()) << c.name;
    EXPECT_TRUE(buckets[1000].empty()) << c.name;
  }
}

TEST(Buckets, TakesCountsMadeElsewhere) {
  // Two values for group 0, none for group 1, one for group 2.
  Buckets<char> buckets(std::vector<std::uint32_t>{0, 2, 0, 1});
  buckets.layOut();
  // The groups now start at 0, 2 and 2, so 'x' lands in slot 2 although it is placed first.
  buckets.place(2, 'x');
  buckets.place(0, 'y');
  buckets.place(0, 'z');
  EXPECT_EQ(groupsOf(buckets, 4), "yz||x|");
  const std::vector<char> all = std::move(buckets).takeAll();
  EXPECT_EQ(std::string(all.begin(), all.end()), "yzx");
}

}  // namespace
}  // namespace notepack
