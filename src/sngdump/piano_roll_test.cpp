#include "piano_roll.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour_difference.hpp"

namespace notepack::sngdump {
namespace {

// One note on channel 0 from 0 to `units`.
RollSong oneNote(std::int64_t units) {
  return rollSong({{0, 0x90, 60, 0, 0}, {0, 0x80, 60, units, 0}});
}

// The picture of `song` under `title`.
std::string pictureOf(const RollSong& song, std::string_view title = "T") {
  return pianoRollSvg(layoutRoll(song.survey, title, {}), song.survey, song.records);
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
    const std::string svg = pictureOf(oneNote(c.units));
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

// The published figures of the CIEDE2000 formula hold for the test's own
// measure, so the palette below is judged by the real thing.
TEST(PianoRollSvg, MeasuresColourDifferencesAsCiede2000) {
  using testing::ciede2000;
  using testing::Lab;
  EXPECT_NEAR(ciede2000(Lab{50, 2.6772, -79.7751}, Lab{50, 0, -82.7485}), 2.0425, 1e-4);
  EXPECT_NEAR(ciede2000(Lab{50, -1.3802, -84.2814}, Lab{50, 0, -82.7485}), 1.0000, 1e-4);
  EXPECT_NEAR(ciede2000(Lab{60.2574, -34.0099, 36.2677}, Lab{60.4626, -34.1751, 39.4387}), 1.2644,
              1e-4);
  EXPECT_NEAR(ciede2000(Lab{2.0776, 0.0795, -1.135}, Lab{0.9033, -0.0636, -0.5514}), 0.9082, 1e-4);
  const Lab white = testing::labOf(testing::rgb("#ffffff"));
  EXPECT_NEAR(white.l, 100, 1e-3);
  EXPECT_NEAR(white.a, 0, 1e-3);
}

// Sixteen colours that can be told apart, the first few furthest apart, none
// near the red of too many notes or the grey of the black keys' lanes.
TEST(PianoRollSvg, GivesTheChannelsColoursThatCanBeToldApart) {
  const auto closest = [](std::size_t count) {
    double least = 1e9;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t j = i + 1; j < count; ++j) {
        least = std::min(least, testing::ciede2000(testing::rgb(paletteColour(i)),
                                                   testing::rgb(paletteColour(j))));
      }
    }
    return least;
  };
  EXPECT_GT(closest(5), 36);
  EXPECT_GT(closest(13), 24.9);
  EXPECT_GT(closest(16), 22.9);
  for (std::size_t i = 0; i < 16; ++i) {
    const testing::Rgb colour = testing::rgb(paletteColour(i));
    EXPECT_GT(testing::ciede2000(colour, testing::rgb(kOverLimitColour)), 25) << paletteColour(i);
    EXPECT_GT(testing::ciede2000(colour, testing::rgb("#ececec")), 20) << paletteColour(i);
  }
  // The channels that play take the palette in channel order.
  const RollSurvey survey = surveyRecords({{0, 0x99, 36, 0, 0},
                                           {0, 0x9C, 60, 0, 0},
                                           {0, 0x93, 64, 0, 0},
                                           {0, 0x89, 36, 10, 0},
                                           {0, 0x8C, 60, 10, 0},
                                           {0, 0x83, 64, 10, 0}});
  const RollLayout l = layoutRoll(survey, "T", {});
  EXPECT_STREQ(channelColour(l, 3), paletteColour(0));
  EXPECT_STREQ(channelColour(l, 9), paletteColour(1));
  EXPECT_STREQ(channelColour(l, 12), paletteColour(2));
}

TEST(PianoRollSvg, EscapesTheTitle) {
  const std::string svg = pictureOf(oneNote(100), "<b>&\"x\"\x01.SNG");
  EXPECT_NE(svg.find(">&lt;b&gt;&amp;&quot;x&quot;?.SNG</text>"), std::string::npos);
}

// A name that is not UTF-8 (Latin-1, a sequence cut short, an overlong form,
// a surrogate) gives U+FFFD for each byte that starts no character, and the
// characters of other scripts stay as they are.
TEST(PianoRollSvg, ReplacesBytesThatAreNotUtf8InTheTitle) {
  const RollSong song = oneNote(100);
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"caf\xE9.SNG", "caf\xEF\xBF\xBD.SNG"},
      {"caf\xC3\xA9 \xE6\x9B\xB2 \xF0\x9F\x8E\xB5.SNG",
       "caf\xC3\xA9 \xE6\x9B\xB2 \xF0\x9F\x8E\xB5.SNG"},
      {"cut\xE6\x9B.SNG", "cut\xEF\xBF\xBD\xEF\xBF\xBD.SNG"},
      {"over\xC0\xAF.SNG", "over\xEF\xBF\xBD\xEF\xBF\xBD.SNG"},
      {"half\xED\xA0\x80.SNG", "half\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.SNG"},
      {"end\xEF\xBF\xBF.SNG", "end\xEF\xBF\xBD.SNG"},
  };
  for (const auto& c : cases) {
    const std::string svg = pictureOf(song, c.name);
    EXPECT_NE(svg.find(">" + c.shown + "</text>"), std::string::npos) << c.shown;
  }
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
  const RollSong song = rollSong(records);
  const RollLayout layout = layoutRoll(song.survey, "T", {});
  std::vector<std::size_t> sizes;
  std::string joined;
  writePianoRoll(layout, song.survey, song.records, [&](std::string_view piece) {
    sizes.push_back(piece.size());
    joined += piece;
  });
  ASSERT_GT(joined.size(), 1'000'000u);
  EXPECT_GT(sizes.size(), joined.size() / (128 * 1024));
  for (std::size_t size : sizes) EXPECT_LE(size, 128u * 1024);
  EXPECT_TRUE(joined.starts_with("<?xml"));
  EXPECT_TRUE(joined.ends_with("</svg>\n"));
  EXPECT_EQ(count(joined, "<title>"), song.survey.notes);

  std::size_t calls = 0;
  const auto refusing = [&](std::string_view) {
    ++calls;
    throw std::runtime_error("full");
  };
  EXPECT_THROW(writePianoRoll(layout, song.survey, song.records, refusing), std::runtime_error);
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace notepack::sngdump
