/*
 * Checks the list parser and formatter against tables of cases, then against each other. The first
 * two tables use the bounds 0 to 15 and cover accepted lists and the exact message of each
 * refusal. The last test fixes the written form, then sends random sets through both functions and
 * expects the same numbers back.
 */
#include "number_list.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace notepack::cli {
namespace {

TEST(NumberList, ReadsNumbersAndRangesInTheOrderWritten) {
  const struct {
    std::string text;
    std::vector<unsigned> numbers;
  } cases[] = {
      {"9", {9}},
      {"0-3,9", {0, 1, 2, 3, 9}},
      {"12,3,7", {12, 3, 7}},
      {"15,0", {15, 0}},
      {"4-4", {4}},
      {"0-15", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"007", {7}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumberList(c.text, 0, 15), c.numbers) << c.text;
}

// The message quotes the whole item even when one end is at fault, as in "3-16". The twenty-digit
// number overflows unsigned and must still count as out of range, not as a non-number.
TEST(NumberList, RefusesABadListNamingTheBadItem) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "the list is empty"},
      {"1,,2", "an empty item in 1,,2"},
      {"3,", "an empty item in 3,"},
      {",3", "an empty item in ,3"},
      {"1,x", "x is not a number or a range"},
      {"drums", "drums is not a number or a range"},
      {"-3", "-3 is not a number or a range"},
      {"2-", "2- is not a number or a range"},
      {"1-2-3", "1-2-3 is not a number or a range"},
      {" 1", " 1 is not a number or a range"},
      {"+1", "+1 is not a number or a range"},
      {"0x3", "0x3 is not a number or a range"},
      {"16", "16 is out of range (0 to 15)"},
      {"3-16", "3-16 is out of range (0 to 15)"},
      {"99999999999999999999", "99999999999999999999 is out of range (0 to 15)"},
      {"5-2", "5-2 runs downwards"},
      {"1,1", "1 is given twice in 1,1"},
      {"0-3,2", "2 is given twice in 0-3,2"},
  };
  for (const auto& c : cases) {
    try {
      parseNumberList(c.text, 0, 15);
      // Reached only when the parser threw nothing, which would otherwise pass unnoticed.
      ADD_FAILURE() << "'" << c.text << "' was read";
    } catch (const NumberListError& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
  // The lower bound holds too: tracks count from 1.
  EXPECT_THROW(parseNumberList("0,2", 1, 4), NumberListError);
  // The upper bound itself is accepted, and uses the last of the 65535 flags.
  EXPECT_EQ(parseNumberList("65535", 1, 65535), std::vector<unsigned>{65535});
}

TEST(NumberList, WritesTheShortestListThatReadsBack) {
  const struct {
    std::vector<unsigned> numbers;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{9}, "9"},
      {{0, 1}, "0,1"},
      {{0, 1, 2, 3, 9}, "0-3,9"},
      {{0, 2, 3, 4, 6, 7, 15}, "0,2-4,6,7,15"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumberList(c.numbers), c.text);
  // The fixed seed gives the same sets on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned> numbers;
    for (unsigned n = 0; n < 16; ++n) {
      if (random() % 2 != 0) numbers.push_back(n);
    }
    // An empty set is written as "", which the parser refuses, so it cannot make the round trip.
    if (numbers.empty()) continue;
    EXPECT_EQ(parseNumberList(formatNumberList(numbers), 0, 15), numbers)
        << formatNumberList(numbers);
  }
}

}  // namespace
}  // namespace notepack::cli
