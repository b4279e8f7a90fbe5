#include "piano_roll.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace notepack::sngdump {
namespace {

// One note on channel 0 from 0 to `units`.
Analysis oneNote(std::int64_t units) {
  return analyse({{0, 0x90, 60, 0, 0}, {0, 0x80, 60, units, 0}});
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(PianoRollSvg, LabelsTimeAsAClockAtAStepThatSuitsTheScale) {
  const struct {
    const char* name;
    std::int64_t units;
    std::vector<std::string> labels;  // every one of them, in order
  } cases[] = {
      // 1.5 s at 160 px a second: a label every half second.
      {"short", 500, {"0:00.0", "0:00.5", "0:01.0", "0:01.5"}},
      // 75 s in rows of 30 s at 40 px a second: every two seconds.
      {"long", 25000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis a = oneNote(c.units);
    const std::string svg = pianoRollSvg(layoutRoll(a, "T", {}), a);
    EXPECT_EQ(svg.find(">0:-"), std::string::npos);
    std::string found;
    for (std::size_t at = svg.find("text-anchor=\"middle\">"); at != std::string::npos;
         at = svg.find("text-anchor=\"middle\">", at + 1)) {
      const std::size_t from = svg.find('>', at) + 1;
      found += svg.substr(from, svg.find('<', from) - from) + " ";
    }
    if (!c.labels.empty()) {
      std::string expected;
      for (const std::string& label : c.labels) expected += label + " ";
      EXPECT_EQ(found, expected);
    } else {
      // Three rows: 0:00 to 0:30, 0:30 to 1:00, 1:00 to 1:15; a row's end
      // is labelled again at the next row's start.
      EXPECT_EQ(found.substr(0, 15), "0:00 0:02 0:04 ");
      EXPECT_EQ(count(found, "0:30 "), 2u);
      EXPECT_EQ(count(found, "1:00 "), 2u);
      EXPECT_EQ(found.substr(found.size() - 10), "1:12 1:14 ");
    }
  }
}

TEST(PianoRollSvg, GivesEachChannelAColourOfItsOwnAndNoneRed) {
  std::set<std::string> seen;
  for (unsigned channel = 0; channel < 16; ++channel) {
    const std::string colour = channelColour(channel);
    ASSERT_EQ(colour.size(), 7u) << colour;
    EXPECT_TRUE(seen.insert(colour).second) << "channel " << channel << " repeats " << colour;
    const auto part = [&](int at) { return std::stoi(colour.substr(at, 2), nullptr, 16); };
    // Red is kept for too many notes sounding.
    EXPECT_FALSE(3 * part(3) < part(1) && 3 * part(5) < part(1)) << channel << ": " << colour;
  }
}

TEST(PianoRollSvg, EscapesTheTitle) {
  const Analysis a = oneNote(100);
  const std::string svg = pianoRollSvg(layoutRoll(a, "<b>&\"x\"\x01.SNG", {}), a);
  EXPECT_NE(svg.find(">&lt;b&gt;&amp;&quot;x&quot;?.SNG</text>"), std::string::npos);
}

// A long picture reaches its sink in pieces of bounded size, in order, so
// that the run never holds the whole text; a sink that throws stops it.
TEST(PianoRollSvg, IsWrittenInBoundedPiecesAsItIsDrawn) {
  std::vector<Record> records;
  for (std::int64_t i = 0; i < 20000; ++i) {
    const auto note = static_cast<std::uint8_t>(48 + i % 24);
    records.push_back({0, 0x90, note, 10 * i, 0});
    records.push_back({0, 0x80, note, 10 * i + 5, 0});
  }
  const Analysis a = analyse(records);
  const RollLayout layout = layoutRoll(a, "T", {});
  std::vector<std::size_t> sizes;
  std::string joined;
  writePianoRoll(layout, a, [&](std::string_view piece) {
    sizes.push_back(piece.size());
    joined += piece;
  });
  ASSERT_GT(joined.size(), 1'000'000u);
  EXPECT_GT(sizes.size(), joined.size() / (80 * 1024));
  for (std::size_t size : sizes) EXPECT_LE(size, 80u * 1024);
  EXPECT_TRUE(joined.starts_with("<?xml"));
  EXPECT_TRUE(joined.ends_with("</svg>\n"));
  EXPECT_EQ(count(joined, "<title>"), a.notes.size());

  std::size_t calls = 0;
  const auto refusing = [&](std::string_view) {
    ++calls;
    throw std::runtime_error("full");
  };
  EXPECT_THROW(writePianoRoll(layout, a, refusing), std::runtime_error);
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace notepack::sngdump
