// The piano roll end to end: songs converted by the real notepack, drawn by
// the built sngdump, rendered by a real SVG renderer (rsvg-convert), and the
// pixels checked where the layout puts each thing; the pictures of the
// guides in docs/ compared whole.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bar_lines.hpp"
#include "colour_difference.hpp"
#include "e2e_case.hpp"
#include "midi_build.hpp"
#include "piano_roll.hpp"
#include "piano_roll_layout.hpp"
#include "png_image.hpp"
#include "process.hpp"
#include "real_clients.hpp"
#include "removed_notes.hpp"
#include "roll_walks.hpp"
#include "song_reader.hpp"
#include "song_records.hpp"
#include "three_track_fit.hpp"

namespace notepack::testing {
namespace {

namespace fs = std::filesystem;
using sngdump::RollLayout;

const char* const kNoRenderer = "rsvg-convert is not installed (Debian package librsvg2-bin)";

// Converts `midi` as NAME.MID in `dir` with the real converter.
void convert(const TempDir& dir, const std::string& name, const Bytes& midi) {
  writeFile(dir.path() / (name + ".MID"), asText(midi));
  const ProcessResult result = runProcess(NOTEPACK_BINARY, {name + ".MID"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out;
}

ProcessResult sngdump(const TempDir& dir, const std::vector<std::string>& args) {
  return runProcess(SNGDUMP_BINARY, args, dir.path());
}

// What sngdump makes of a song file, for the layout it draws.
sngdump::Analysis analysisOf(const fs::path& song) {
  return sngdump::analyse(sngdump::readSongText(readFile(song)).records);
}

// The song file in memory, ready to be laid out and drawn.
sngdump::RollSong rollSongOf(const TempDir& dir, const std::string& song) {
  return sngdump::rollSong(sngdump::readSongText(readFile(dir.path() / song)).records);
}

// The layout that sngdump uses for `song` under its title.
RollLayout layoutOf(const TempDir& dir, const std::string& song,
                    const sngdump::RollSettings& settings = {}) {
  const sngdump::SongText read = sngdump::readSongText(readFile(dir.path() / song));
  return sngdump::layoutRoll(sngdump::surveyRecords(read.records),
                             song + " (" + read.header.label + ")", settings);
}

// Renders `svg` (a file in `dir`) and reads the pixels back.
PngImage render(const TempDir& dir, const std::string& svg) {
  const std::string png = svg + ".png";
  const ProcessResult result =
      runProcess("/bin/sh", {"-c", "rsvg-convert " + svg + " -o " + png}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  std::optional<PngImage> image = PngImage::decode(readFile(dir.path() / png));
  EXPECT_TRUE(image.has_value()) << png << " is not a PNG as rsvg-convert writes them";
  return image.value_or(PngImage{});
}

// `svg` with the content of the group of that id left out.
std::string without(std::string svg, const std::string& id) {
  const std::string open = "<g id=\"" + id + "\"";
  const std::size_t from = svg.find('>', svg.find(open)) + 1;
  const std::size_t to = svg.find("</g>\n<g id=", from);
  EXPECT_NE(svg.find(open), std::string::npos) << id;
  svg.erase(from, to - from);
  return svg;
}

// The smallest box holding every pixel that is not white, above `bottom`.
struct Box {
  unsigned left = ~0u;
  unsigned top = ~0u;
  unsigned right = 0;
  unsigned bottom = 0;
  bool empty() const { return right < left; }
};
Box inkAbove(const PngImage& image, unsigned bottom) {
  Box box;
  for (unsigned y = 0; y < std::min(bottom, image.height()); ++y) {
    for (unsigned x = 0; x < image.width(); ++x) {
      if (image.at(x, y) == Rgb{255, 255, 255}) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

unsigned px(double at) {
  return static_cast<unsigned>(at);
}

bool anyPixel(const PngImage& image, Rgb colour) {
  for (unsigned y = 0; y < image.height(); ++y) {
    for (unsigned x = 0; x < image.width(); ++x) {
      if (image.at(x, y) == colour) return true;
    }
  }
  return false;
}

TEST(SngdumpPicture, DrawsEveryNoteInItsChannelsColourWhereTheLayoutPutsIt) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  // C4 on channels 0 and 1 at once (a unison), E4 on channel 2 overlapping
  // them, G4 on channel 0 after them.
  TempDir dir;
  convert(dir, "UNISON",
          smf0(96, {noteOn(0, 60, 100, 0), noteOn(0, 60, 100, 1), noteOn(96, 64, 100, 2),
                    noteOff(96, 60, 64, 0), noteOff(0, 60, 64, 1), noteOff(96, 64, 64, 2),
                    noteOn(0, 67, 100, 0), noteOff(192, 67, 64, 0), endOfTrack()}));
  const ProcessResult result = sngdump(dir, {"--svg", "unison.svg", "UNISON.SNG"});
  ASSERT_EQ(result.status, 0) << result.err;
  const RollLayout l = layoutOf(dir, "UNISON.SNG");
  const PngImage image = render(dir, "unison.svg");
  ASSERT_EQ(image.width(), px(l.width));
  ASSERT_EQ(image.height(), px(l.height));

  const sngdump::Analysis a = analysisOf(dir.path() / "UNISON.SNG");
  const sngdump::RollSong song = rollSongOf(dir, "UNISON.SNG");
  const sngdump::LaneShares shares = sngdump::shareLanes(l, song.survey, song.records);
  ASSERT_EQ(a.notes.size(), 4u);
  ASSERT_EQ(shares.size(), 4u);
  for (std::size_t i = 0; i < a.notes.size(); ++i) {
    const sngdump::Note& n = a.notes[i];
    SCOPED_TRACE("note " + std::to_string(n.note) + " on channel " + std::to_string(n.channel));
    const double middle = (sngdump::unitSeconds(n.start) + sngdump::unitSeconds(n.end)) / 2;
    const double strip = (l.keyHeight - 1) / shares[i].count;
    const double y = l.y(0, n.note) + 0.5 + (shares[i].index + 0.5) * strip;
    EXPECT_EQ(image.at(px(l.x(0, middle)), px(y)), rgb(sngdump::channelColour(l, n.channel)));
  }
  // The unison takes two strips of one lane, so both channels are seen.
  EXPECT_EQ(shares[0].count, 2u);
  EXPECT_NE(shares[0].index, shares[1].index);
  // Where nothing sounds, the lane is bare: white for a white key.
  EXPECT_EQ(image.at(px(l.x(0, 2.2)), px(l.y(0, 62) + l.keyHeight / 2)), rgb("#ffffff"));
  // Never more than 7 notes, so no red anywhere.
  EXPECT_FALSE(anyPixel(image, rgb(sngdump::kOverLimitColour)));
}

TEST(SngdumpPicture, DrawsTheDrumsInALaneOfTheirOwnUnderTheKeys) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  // A tune of C5 and E5 over a bass drum (36) on every beat, a closed hi-hat
  // (42) between, and a key without a standard sound (87) at the end.
  TempDir dir;
  convert(dir, "DRUMS",
          smf0(96, {noteOn(0, 72, 100, 0), noteOn(0, 36, 100, 9), noteOff(48, 36, 64, 9),
                    noteOn(0, 42, 100, 9), noteOff(48, 42, 64, 9), noteOff(0, 72, 64, 0),
                    noteOn(0, 76, 100, 0), noteOn(0, 36, 100, 9), noteOff(48, 36, 64, 9),
                    noteOn(0, 87, 100, 9), noteOff(48, 87, 64, 9), noteOff(0, 76, 64, 0),
                    endOfTrack()}));
  ASSERT_EQ(sngdump(dir, {"--svg", "drums.svg", "DRUMS.SNG"}).status, 0);
  const RollLayout l = layoutOf(dir, "DRUMS.SNG");
  ASSERT_EQ(l.drumKeys, (std::vector<unsigned>{87, 42, 36}));
  EXPECT_EQ(l.low, 70u) << "the keys are those of the tune alone";
  const std::string svg = readFile(dir.path() / "drums.svg");
  for (const char* name : {">Bass Drum 1 (36)</text>", ">Closed Hi-Hat (42)</text>",
                           ">drum 87</text>", "<title>Bass Drum 1 (36) on channel 9</title>"}) {
    EXPECT_NE(svg.find(name), std::string::npos) << name;
  }
  const PngImage image = render(dir, "drums.svg");
  ASSERT_EQ(image.width(), px(l.width));
  const sngdump::Analysis a = analysisOf(dir.path() / "DRUMS.SNG");
  const Rgb drums = rgb(sngdump::channelColour(l, 9));
  const unsigned keysBottom = px(l.keysTop(0) + l.keysHeight());
  for (const sngdump::Note& n : a.notes) {
    SCOPED_TRACE(std::to_string(n.note) + " on channel " + std::to_string(n.channel));
    const unsigned x =
        px(l.x(0, (sngdump::unitSeconds(n.start) + sngdump::unitSeconds(n.end)) / 2));
    const unsigned y = px(l.laneTop(0, n) + l.laneHeight(n) / 2);
    EXPECT_EQ(image.at(x, y), rgb(sngdump::channelColour(l, n.channel)));
    if (n.channel != 9) continue;
    EXPECT_GT(y, keysBottom) << "a drum drawn among the keys";
    // Over the drum note, the keys hold no drum.
    for (unsigned above = px(l.keysTop(0)); above < keysBottom; ++above) {
      ASSERT_NE(image.at(x, above), drums) << "at y " << above;
    }
  }
}

TEST(SngdumpPicture, GivesThirteenChannelsThirteenColoursThatCanBeToldApart) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  // A note on each of thirteen channels, one after another, each at a pitch
  // of its own: 0 to 8 and 10 to 13, as the game songs use them.
  TempDir dir;
  Bytes events;
  std::vector<unsigned> channels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const auto channel = static_cast<std::uint8_t>(channels[i]);
    const auto key = static_cast<std::uint8_t>(48 + 2 * i);
    events = join({events, noteOn(0, key, 100, channel), noteOff(96, key, 64, channel)});
  }
  convert(dir, "BAND", smf0(96, {events, endOfTrack()}));
  ASSERT_EQ(sngdump(dir, {"--svg", "band.svg", "BAND.SNG"}).status, 0);
  const RollLayout l = layoutOf(dir, "BAND.SNG");
  const PngImage image = render(dir, "band.svg");
  const sngdump::Analysis a = analysisOf(dir.path() / "BAND.SNG");
  ASSERT_EQ(a.notes.size(), 13u);
  std::vector<Rgb> seen;
  for (const sngdump::Note& n : a.notes) {
    const double middle = (sngdump::unitSeconds(n.start) + sngdump::unitSeconds(n.end)) / 2;
    seen.push_back(image.at(px(l.x(0, middle)), px(l.laneTop(0, n) + l.laneHeight(n) / 2)));
    EXPECT_EQ(seen.back(), rgb(sngdump::channelColour(l, n.channel))) << "channel " << n.channel;
  }
  double closest = 1e9;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (std::size_t j = i + 1; j < seen.size(); ++j) {
      closest = std::min(closest, ciede2000(seen[i], seen[j]));
    }
  }
  // A difference of 10 is plain at a glance; the palette keeps more than 24.
  EXPECT_GT(closest, 24);
}

TEST(SngdumpPicture, DrawsWhatTheFitTookAwayAsOutlinesBehindWhatItKept) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  // Fitted into two voices, the song loses its C4 on channel 1 (0 to 20
  // units), the tail of C5 on channel 0 (50 to 100) and the drum's (150 on).
  TempDir dir;
  writeFile(dir.path() / "three.mid", asText(kThreeTracks));
  ASSERT_EQ(runProcess(MIDIPREP_BINARY,
                       {"--fit", "--voices=2", "--removed", "CUT.MID", "three.mid", "FITTED.MID"},
                       dir.path())
                .status,
            0);
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"FITTED.MID"}, dir.path()).status, 0);
  const ProcessResult result =
      sngdump(dir, {"--svg", "cut.svg", "--removed", "CUT.MID", "FITTED.SNG"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "sngdump: wrote cut.svg: a piano roll of 6 notes in 1 row\n");
  sngdump::RollSettings settings;
  settings.removed = sngdump::readRemovedNotes(kThreeTracksRemoved);
  ASSERT_EQ(settings.removed.size(), 3u);
  const RollLayout l = layoutOf(dir, "FITTED.SNG", settings);
  const std::string svg = readFile(dir.path() / "cut.svg");
  EXPECT_NE(svg.find(">cut away by the fit: 3 notes and tails</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>C4 on channel 1, cut away</title>"), std::string::npos);
  // The outlines come before the notes, so that a kept note covers them.
  EXPECT_LT(svg.find("<g id=\"removed\""), svg.find("<g id=\"notes\""));

  const PngImage image = render(dir, "cut.svg");
  const auto at = [&](const sngdump::Note& n, double seconds, double down) {
    return image.at(px(l.x(0, seconds)), px(l.laneTop(0, n) + down));
  };
  for (const sngdump::Note& n : l.removed) {
    SCOPED_TRACE(std::to_string(n.note) + " on channel " + std::to_string(n.channel));
    const double middle = (sngdump::unitSeconds(n.start) + sngdump::unitSeconds(n.end)) / 2;
    // Its outline in its channel's colour where it was, and inside it the
    // lane as bare as where nothing sounds.
    EXPECT_EQ(at(n, middle, 1), rgb(sngdump::channelColour(l, n.channel)));
    const Rgb inside = at(n, middle, l.laneHeight(n) / 2);
    EXPECT_TRUE(inside == rgb("#ffffff") || inside == rgb("#ececec") || inside == rgb("#f2f2f2"))
        << int{inside.r} << "," << int{inside.g} << "," << int{inside.b};
  }
  // C5's kept part is filled, in the same colour as its cut tail's outline.
  const sngdump::Note& tail = l.removed[1];
  ASSERT_EQ(tail.note, 72u);
  EXPECT_EQ(at(tail, sngdump::unitSeconds(25), l.laneHeight(tail) / 2),
            rgb(sngdump::channelColour(l, 0)));
}

TEST(SngdumpPicture, MarksWhereMoreNotesSoundThanTheDriverPlays) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  // A stray note-off first lets notepack take eight note-ons; they sound
  // together for a second, then seven of them for another.
  TempDir dir;
  convert(dir, "CROWD",
          smf0(96, {noteOff(0, 40), noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOn(0, 65),
                    noteOn(0, 67), noteOn(0, 69), noteOn(0, 71), noteOn(0, 72, 100, 9),
                    noteOff(192, 72, 64, 9), noteOff(192, 60), noteOff(0, 62), noteOff(0, 64),
                    noteOff(0, 65), noteOff(0, 67), noteOff(0, 69), noteOff(0, 71), endOfTrack()}));
  ASSERT_EQ(sngdump(dir, {"--svg", "crowd.svg", "CROWD.SNG"}).status, 0);
  const RollLayout l = layoutOf(dir, "CROWD.SNG");
  const sngdump::RollSong song = rollSongOf(dir, "CROWD.SNG");
  std::vector<sngdump::OverLimit> overLimit;
  sngdump::forEachOverLimit(l, song.survey, song.records,
                            [&](const sngdump::OverLimit& o) { overLimit.push_back(o); });
  ASSERT_EQ(overLimit.size(), 1u);
  const PngImage image = render(dir, "crowd.svg");
  const double over = (overLimit[0].from + overLimit[0].to) / 2;
  const double after = overLimit[0].to + 0.25;
  const unsigned low = px(l.countY(0, 0.5));  // near the foot of the count lane
  EXPECT_EQ(image.at(px(l.x(0, over)), low), rgb(sngdump::kOverLimitColour));
  EXPECT_EQ(image.at(px(l.x(0, after)), low), rgb("#8fa8c8")) << "seven sounding is not red";
  // Over the keys, the same stretch is tinted red: where no note is drawn,
  // a white lane has more red than green.
  const Rgb tinted = image.at(px(l.x(0, over)), px(l.y(0, 59) + l.keyHeight / 2));
  EXPECT_GT(tinted.r, tinted.g + 20);
  EXPECT_EQ(image.at(px(l.x(0, after)), px(l.y(0, 59) + l.keyHeight / 2)), rgb("#ffffff"));
  // The limit: a dashed line across the lane at 7.
  EXPECT_EQ(image.at(px(l.left + 1), px(l.countY(0, 7))), rgb("#333333"));
}

TEST(SngdumpPicture, KeepsALongTitleClearOfTheLegend) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  TempDir dir;
  convert(dir, "T",
          smf0(96, {noteOn(0, 60, 100, 0), noteOn(0, 64, 100, 1), noteOn(0, 67, 100, 2),
                    noteOff(192, 60, 64, 0), noteOff(0, 64, 64, 1), noteOff(0, 67, 64, 2),
                    endOfTrack()}));
  const std::string name =
      "WITH_A_VERY_LONG_NAME_THAT_KEEPS_GOING_AND_GOING_MUCH_WIDER_THAN_THE_PICTURE_OF_THIS_"
      "SHORT_SONG_COULD_EVER_HOLD_ON_ONE_LINE_OF_ITS_TITLE_WITHOUT_RUNNING_INTO_THE_LEGEND.SNG";
  fs::rename(dir.path() / "T.SNG", dir.path() / name);
  ASSERT_EQ(sngdump(dir, {"--svg", "long.svg", name}).status, 0);
  const RollLayout l = layoutOf(dir, name);
  ASSERT_GT(l.title.size(), 1u);
  const std::string svg = readFile(dir.path() / "long.svg");
  writeFile(dir.path() / "title.svg", without(svg, "legend"));
  writeFile(dir.path() / "legend.svg", without(svg, "title"));
  const Box title = inkAbove(render(dir, "title.svg"), px(l.headerBottom));
  const Box legend = inkAbove(render(dir, "legend.svg"), px(l.headerBottom));
  ASSERT_FALSE(title.empty());
  ASSERT_FALSE(legend.empty());
  EXPECT_LT(title.bottom, legend.top) << "the title runs into the legend";
  EXPECT_LT(title.right, px(l.width)) << "the title runs off the picture";
  EXPECT_LT(legend.right, px(l.width));
}

// The number of count lanes down the picture: the dashed lines at the limit
// in a column where a dash is drawn.
unsigned countLanes(const PngImage& image, unsigned x) {
  unsigned lanes = 0;
  for (unsigned y = 0; y < image.height(); ++y) lanes += image.at(x, y) == rgb("#333333") ? 1 : 0;
  return lanes;
}

TEST(SngdumpPicture, DrawsAThreeMinuteSongFromARealClientInRowsThatFitAPage) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  const RealClientSong song{"rondo.abc", "abc2midi", "abcmidi", "abc2midi rondo.abc -o rondo.mid",
                            "rondo.mid"};
  if (const std::string missing = missingClient(song); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  makeClientMidi(dir, song);
  ASSERT_EQ(runProcess(MIDIPREP_BINARY, {"rondo.mid", "RONDO.MID"}, dir.path()).status, 0);
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"RONDO.MID"}, dir.path()).status, 0);
  // The timing against the file that notepack converted; the bars from the
  // one that it was prepared from, since the prepared one counts in units.
  const ProcessResult result = sngdump(
      dir, {"--svg", "rondo.svg", "--midi", "RONDO.MID", "--bars", "rondo.mid", "RONDO.SNG"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "sngdump: wrote rondo.svg: a piano roll of 1087 notes in 7 rows\n"
            "sngdump: RONDO.SNG: timing within 1.5 ms\n");
  // The picture of sngdump's guide is this one.
  EXPECT_EQ(readFile(dir.path() / "rondo.svg"), readFile(fs::path(NOTEPACK_DOCS) / "RONDO.svg"));

  const PngImage image = render(dir, "rondo.svg");
  // 3:14 in rows of 30 s: seven rows at 40 px a second, a page wide.
  EXPECT_EQ(countLanes(image, 57), 7u);

  EXPECT_EQ(image.width(), 1280u);
  sngdump::RollSettings settings;
  const std::string source = readFile(dir.path() / "rondo.mid");
  settings.bars =
      sngdump::readBarLines(
          std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()))
          .lines;
  const RollLayout l = layoutOf(dir, "RONDO.SNG", settings);
  ASSERT_EQ(l.rows.size(), 7u);
  EXPECT_EQ(image.height(), px(l.height));
  EXPECT_EQ(l.pixelsPerSecond, 40);
  // The melody's first note, G4 on channel 0 for a quarter note (0.5 s), in
  // its strip of the lane that the chords' G4 shares.
  EXPECT_EQ(image.at(px(l.x(0, 0.25)), px(l.y(0, 67) + 2)), rgb(sngdump::channelColour(l, 0)));
  EXPECT_EQ(image.at(px(l.x(0, 0.25)), px(l.y(0, 67) + l.keyHeight - 2)),
            rgb(sngdump::channelColour(l, 2)));
  // Bar 16 begins the second row's first bar line at 30 s, in 4/4 at 120.
  EXPECT_NE(readFile(dir.path() / "rondo.svg").find(">16</text>"), std::string::npos);
  EXPECT_EQ(l.bars[15].number, 16u);
  EXPECT_DOUBLE_EQ(l.bars[15].seconds, 30);
  EXPECT_DOUBLE_EQ(l.bars[16].seconds, 32);
  const unsigned bar17 = px(l.x(1, 32));
  const unsigned restInBass = px(l.y(1, 50) + 2);

  // Without the original, the retimed file gives no bars, and says why.
  const ProcessResult retimed =
      sngdump(dir, {"--svg", "plain.svg", "--midi", "RONDO.MID", "RONDO.SNG"});
  EXPECT_EQ(retimed.status, 0);
  EXPECT_EQ(retimed.out, "");
  EXPECT_EQ(retimed.err,
            "sngdump: RONDO.MID is timed in driver units, not beats: no bar lines in the picture "
            "(--bars ORIG.MID takes them from the file it was made from)\n"
            "sngdump: wrote plain.svg: a piano roll of 1087 notes in 7 rows\n"
            "sngdump: RONDO.SNG: timing within 1.5 ms\n");
  EXPECT_EQ(readFile(dir.path() / "plain.svg").find(">16</text>"), std::string::npos);
  // The instruments come from the original too: the prepared file holds no
  // program changes.
  for (const char* entry :
       {">channel 0: Flute, 349 notes</text>", ">channel 1: Acoustic Bass, 193 notes</text>",
        ">channel 2: Acoustic Grand Piano, 545 notes</text>"}) {
    EXPECT_NE(readFile(dir.path() / "rondo.svg").find(entry), std::string::npos) << entry;
  }
  EXPECT_NE(readFile(dir.path() / "plain.svg").find(">channel 0: 349 notes</text>"),
            std::string::npos);
  // The bar line is blue over the seconds' grey grid line at 32 s.
  const Rgb bar = image.at(bar17, restInBass);
  const Rgb grid = render(dir, "plain.svg").at(bar17, restInBass);
  EXPECT_EQ(grid.r, grid.b);
  EXPECT_GT(bar.b, bar.r + 15) << "no bar line at 32 s";
  EXPECT_EQ(layoutOf(dir, "RONDO.SNG").rows.size(), 7u);
}

TEST(SngdumpPicture, DrawsTheFittedSongOfTheReadmeWithWhatTheFitTookAway) {
  const RealClientSong song{"night_market.mma", "mma", "mma", "mma night_market.mma",
                            "night_market.mid"};
  if (const std::string missing = missingClient(song); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  makeClientMidi(dir, song);
  ASSERT_EQ(
      runProcess(MIDIPREP_BINARY,
                 {"--fit", "--removed", "cut.mid", "night_market.mid", "MARKET.MID"}, dir.path())
          .status,
      0);
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"MARKET.MID"}, dir.path()).status, 0);
  const ProcessResult result =
      sngdump(dir, {"--svg", "night_market_fitted.svg", "--bars", "night_market.mid", "--removed",
                    "cut.mid", "MARKET.SNG"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(dir.path() / "night_market_fitted.svg"),
            readFile(fs::path(NOTEPACK_DOCS) / "night_market_fitted.svg"));
}

TEST(SngdumpPicture, DrawsRowsOfTheLengthAsked) {
  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << kNoRenderer;
  TempDir dir;
  fs::copy_file(fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", dir.path() / "THEME.MID");
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"THEME.MID"}, dir.path()).status, 0);
  // 12.576 s in rows of 5 s: three rows at 240 px a second, a page wide.
  const ProcessResult result =
      sngdump(dir, {"--svg", "rows.svg", "--row-seconds", "5", "THEME.SNG"});
  ASSERT_EQ(result.status, 0) << result.err;
  const PngImage image = render(dir, "rows.svg");
  EXPECT_EQ(countLanes(image, 57), 3u);
  EXPECT_EQ(image.width(), 1280u);
  sngdump::RollSettings settings;
  settings.rowSeconds = 5;
  const RollLayout l = layoutOf(dir, "THEME.SNG", settings);
  EXPECT_EQ(image.height(), px(l.height));
  // The first note, C5 on channel 0 from 0 to 549 ms, at 240 px a second.
  EXPECT_EQ(image.at(px(l.left + 0.5 * 240), px(l.y(0, 72) + l.keyHeight / 2)),
            rgb(sngdump::channelColour(l, 0)));
  EXPECT_EQ(image.at(px(l.left + 0.6 * 240), px(l.y(0, 72) + l.keyHeight / 2)), rgb("#ffffff"));

  for (const std::string value : {"0.5", "3601", "five", "nan", "5s", "0x10", "1e3"}) {
    const ProcessResult bad =
        sngdump(dir, {"--svg", "bad.svg", "--row-seconds", value, "THEME.SNG"});
    EXPECT_EQ(bad.status, 1) << value;
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err,
              "sngdump: --row-seconds: a number of seconds from 1 to 3600 is needed, not " + value +
                  (value == "0x10" ? ": numbers are written in decimal" : "") +
                  "\nTry 'sngdump --help' for more information.\n");
    EXPECT_FALSE(fs::exists(dir.path() / "bad.svg"));
  }
  // Options of the picture without a picture.
  for (const std::string option : {"--bars", "--row-seconds", "--removed"}) {
    const ProcessResult alone = sngdump(dir, {option, "5", "THEME.SNG"});
    EXPECT_EQ(alone.status, 1) << option;
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "sngdump: " + option +
                             " requires --svg\nTry 'sngdump --help' for more information.\n");
  }
}

TEST(SngdumpPicture, RefusesBarsFromAFileThatIsNotMidiBeforeReportingAnything) {
  TempDir dir;
  fs::copy_file(fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", dir.path() / "THEME.MID");
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"THEME.MID"}, dir.path()).status, 0);
  const struct {
    std::string bars;
    std::string err;
  } cases[] = {
      {"THEME.SNG", "sngdump: THEME.SNG: not a MIDI file: it does not start with MThd\n"},
      {"NONE.MID", "sngdump: cannot read NONE.MID: No such file or directory\n"},
  };
  // The cuts of a fit are read before anything is reported, too.
  for (const char* option : {"--bars", "--removed"}) {
    for (const auto& c : cases) {
      const ProcessResult result = sngdump(dir, {"--svg", "bars.svg", option, c.bars, "THEME.SNG"});
      EXPECT_EQ(result.status, 2) << option << " " << c.bars;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
      EXPECT_FALSE(fs::exists(dir.path() / "bars.svg"));
    }
  }
}

TEST(SngdumpPicture, DrawsTheShippedExampleAsTheReadmeShowsIt) {
  TempDir dir;
  fs::copy_file(fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", dir.path() / "THEME.MID");
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"THEME.MID"}, dir.path()).status, 0);
  const ProcessResult result = sngdump(dir, {"--svg", "THEME.svg", "THEME.SNG"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sngdump: wrote THEME.svg: a piano roll of 22 notes in 1 row\n");
  EXPECT_EQ(readFile(dir.path() / "THEME.svg"), readFile(fs::path(NOTEPACK_DOCS) / "THEME.svg"));
  // The title names the file without its folders, however it was given.
  const std::string whole = (dir.path() / "THEME.SNG").string();
  ASSERT_EQ(sngdump(dir, {"--svg", "whole.svg", whole}).status, 0);
  EXPECT_EQ(readFile(dir.path() / "whole.svg"), readFile(fs::path(NOTEPACK_DOCS) / "THEME.svg"));
  const ProcessResult piped = runProcess(
      "/bin/sh", {"-c", std::string(SNGDUMP_BINARY) + " --svg piped.svg - <THEME.SNG"}, dir.path());
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(readFile(dir.path() / "piped.svg").find(">standard input (song_THEME)</text>"),
            std::string::npos);
}

// The picture of a song read from a pipe, whose records are held as they
// come, is the picture of its file, which is read again for each part of
// the picture: with and without the overlays, only the title differs.
TEST(SngdumpPicture, DrawsTheSamePictureFromAPipeAsFromTheFile) {
  TempDir dir;
  fs::copy_file(fs::path(NOTEPACK_EXAMPLES) / "THEME.MID", dir.path() / "THEME.MID");
  ASSERT_EQ(runProcess(NOTEPACK_BINARY, {"THEME.MID"}, dir.path()).status, 0);
  // What a fit might have taken away: a low note and a drum.
  writeFile(dir.path() / "CUT.MID",
            asText(smf0(96, {noteOn(0, 40), noteOff(384, 40), noteOn(0, 38, 100, 9),
                             noteOff(96, 38, 64, 9), endOfTrack()})));
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"the song alone", {}},
      {"with the bars of its source", {"--bars", "THEME.MID"}},
      {"with what a fit took away", {"--removed", "CUT.MID"}},
      {"in short rows, drums on channel 0", {"--row-seconds", "5", "--drum-channels", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--svg", "file.svg", "THEME.SNG"});
    const ProcessResult file = sngdump(dir, args);
    ASSERT_EQ(file.status, 0) << file.err;
    std::string command = std::string(SNGDUMP_BINARY) + " --svg piped.svg";
    for (const std::string& option : c.options) command += " " + option;
    const ProcessResult piped =
        runProcess("/bin/sh", {"-c", "cat THEME.SNG | " + command + " -"}, dir.path());
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    const std::string told = "sngdump: wrote file.svg: a piano roll of 22 notes in ";
    ASSERT_TRUE(file.err.starts_with(told)) << file.err;
    EXPECT_EQ(piped.err, "sngdump: wrote piped.svg: a piano roll of 22 notes in " +
                             file.err.substr(told.size()));
    std::string expected = readFile(dir.path() / "file.svg");
    const std::string title = ">THEME.SNG (song_THEME)</text>";
    ASSERT_NE(expected.find(title), std::string::npos);
    expected.replace(expected.find(title), title.size(), ">standard input (song_THEME)</text>");
    EXPECT_EQ(readFile(dir.path() / "piped.svg"), expected);
  }
}

// A song file that changes between the reads that draw it is refused, as a
// MIDI file read twice is, and no picture is left: the picture is written to
// a pipe here, and the song rewritten once its first part has come out, so
// that the later reads find another file.
TEST(SngdumpPicture, RefusesASongFileThatChangesWhileItIsDrawn) {
  TempDir dir;
  Bytes events;
  for (int i = 0; i < 30000; ++i) {
    const auto key = static_cast<std::uint8_t>(48 + i % 24);
    for (const Bytes& e : {noteOn(0, key), noteOff(12, key)}) {
      events.insert(events.end(), e.begin(), e.end());
    }
  }
  convert(dir, "LONG", smf0(96, {events, endOfTrack()}));
  const fs::path song = dir.path() / "LONG.SNG";
  const std::string text = readFile(song);
  const std::string command = "cd '" + dir.path().string() + "' && exec " + SNGDUMP_BINARY +
                              " --svg /dev/stdout LONG.SNG 2>err.txt";
  FILE* const picture = ::popen(command.c_str(), "r");
  ASSERT_NE(picture, nullptr);
  std::string drawn(4096, '\0');
  drawn.resize(std::fread(drawn.data(), 1, drawn.size(), picture));
  ASSERT_FALSE(drawn.empty());
  // One record's note changed, the length kept.
  std::string changed = text;
  const std::size_t record = changed.find("$3C", changed.find("song_LONG"));
  ASSERT_NE(record, std::string::npos);
  changed.replace(record, 3, "$3D");
  writeFile(song, changed);
  char rest[65536];
  std::size_t more = 0;
  while ((more = std::fread(rest, 1, sizeof rest, picture)) > 0) drawn.append(rest, more);
  const int status = ::pclose(picture);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(readFile(dir.path() / "err.txt"),
            "sngdump: LONG.SNG: the file changed while it was read\n");
  EXPECT_FALSE(drawn.ends_with("</svg>\n"));
  // Left alone, the same song is drawn whole.
  writeFile(song, text);
  const ProcessResult whole = sngdump(dir, {"--svg", "long.svg", "LONG.SNG"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "sngdump: wrote long.svg: a piano roll of 30000 notes in 60 rows\n");
}

}  // namespace
}  // namespace notepack::testing
