// Where everything of a piano-roll picture goes, as numbers: the pitch
// range, the drum lane under the keys (a row per drum sound that occurs), the
// rows (systems) that a long song is cut into, the scale of the count of notes
// sounding, the bar lines and the header, all from a survey of the song. The
// SVG is drawn from this and from walks of the song's records (roll_walks),
// so the geometry is tested here and the drawing stays simple.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "bar_lines.hpp"
#include "delay.hpp"
#include "roll_survey.hpp"
#include "song_records.hpp"

namespace notepack::sngdump {

// Seconds per row unless asked otherwise: 40 px a second on a page-wide row,
// which is 10 px for an eighth note at 120 beats a minute.
inline constexpr double kDefaultRowSeconds = 30;
// Drawing width of a full row in pixels, notes only.
inline constexpr double kRowPixels = 1200;
// The narrowest a note is drawn, in pixels; also what counts as overlapping
// for notes that share a key.
inline constexpr double kMinNotePixels = 1.5;

struct RollSettings {
  double rowSeconds = kDefaultRowSeconds;             // must be above 0
  std::vector<BarLine> bars;                          // drawn where given
  std::uint16_t drumChannels = kDefaultDrumChannels;  // drawn in the drum lane
  // Each channel's instrument, named in its legend entry where not empty.
  std::array<std::string, 16> instruments;
  // What a fit took away from the song, drawn as outlines behind its notes.
  std::vector<Note> removed;
};

struct RollRow {
  double from = 0;  // seconds
  double to = 0;
  double top = 0;  // y of its top edge
};

// What a legend entry explains: a channel's colour, or one of the marks.
enum class LegendKind { kChannel, kOverLimit, kUnreleased, kRemoved };

struct LegendEntry {
  LegendKind kind = LegendKind::kChannel;
  unsigned channel = 0;   // for a channel
  std::size_t notes = 0;  // of that channel
  std::string text;
  double x = 0;
  double y = 0;  // baseline of its text
};

struct TextLine {
  std::string text;
  double y = 0;  // baseline
};

struct RollLayout {
  // Pitches drawn, lowest and highest; one lane each. Notes of the drum
  // channels are not pitches: they go in the drum lane.
  unsigned low = 0;
  unsigned high = 0;
  double keyHeight = 0;
  std::uint16_t drumChannels = 0;
  // Each channel's colour, as a place in the palette: the channels that play
  // take the palette's colours in channel order, so that a song of a few
  // channels gets the colours that stand furthest apart.
  std::array<unsigned char, 16> colourIndex{};
  // The keys that drum notes strike, one row each of the drum lane, the
  // highest key on top; none without drum notes.
  std::vector<unsigned> drumKeys;
  std::array<int, 128> drumRow{};  // each key's row in drumKeys, -1 for none
  double drumHeight = 0;           // of one row of the drum lane
  double pixelsPerSecond = 0;
  double rowSeconds = 0;
  double duration = 0;  // seconds drawn, at least one
  double left = 0;      // x of time 0 in every row
  double width = 0;
  double height = 0;

  std::vector<TextLine> title;  // the title, broken into lines that fit
  double titleSize = 0;         // font size
  std::vector<LegendEntry> legend;
  double legendSize = 0;
  double headerBottom = 0;  // below the title and the legend

  std::vector<RollRow> rows;
  // Inside a row, down from its top: bar numbers, keys, drum lane, count
  // lane, time axis.
  double barBand = 0;
  double drumTop = 0;   // from the row's top
  double countTop = 0;  // from the row's top
  double countHeight = 0;
  int countScale = 0;  // the count drawn at the top of the lane
  double rowHeight = 0;

  std::vector<Note> removed;  // what the fit took away, by onset
  std::vector<BarLine> bars;
  double timeStep = 0;  // seconds between time labels

  double keysTop(std::size_t row) const { return rows[row].top + barBand; }
  double keysHeight() const { return (high - low + 1) * keyHeight; }
  double x(std::size_t row, double seconds) const {
    return left + (seconds - rows[row].from) * pixelsPerSecond;
  }
  // Top edge of a pitch's lane.
  double y(std::size_t row, unsigned note) const {
    return keysTop(row) + (high - note) * keyHeight;
  }
  double drumsTop(std::size_t row) const { return rows[row].top + drumTop; }
  double drumsHeight() const { return static_cast<double>(drumKeys.size()) * drumHeight; }
  // Below the keys and the drum lane, where notes are drawn.
  double notesBottom(std::size_t row) const {
    return drumKeys.empty() ? keysTop(row) + keysHeight() : drumsTop(row) + drumsHeight();
  }
  bool isDrum(unsigned channel) const { return (drumChannels >> (channel & 15) & 1u) != 0; }
  // Top edge and height of the lane that a note is drawn in: its key's, or
  // its drum sound's row.
  double laneTop(std::size_t row, unsigned channel, unsigned note) const {
    return isDrum(channel) ? drumsTop(row) + drumRow[note & 127] * drumHeight : y(row, note);
  }
  double laneHeight(unsigned channel) const { return isDrum(channel) ? drumHeight : keyHeight; }
  double laneTop(std::size_t row, const Note& n) const { return laneTop(row, n.channel, n.note); }
  double laneHeight(const Note& n) const { return laneHeight(n.channel); }
  // y of a count in the count lane.
  double countY(std::size_t row, double count) const {
    return rows[row].top + countTop + countHeight * (1 - count / countScale);
  }
};

// Seconds of driver units.
inline double unitSeconds(std::int64_t units) {
  return static_cast<double>(units) * kUnitMicroseconds / 1e6;
}

// The layout of the song that `survey` describes, under `title`.
RollLayout layoutRoll(const RollSurvey& survey, std::string_view title,
                      const RollSettings& settings);

}  // namespace notepack::sngdump
