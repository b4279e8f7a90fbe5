#include "piano_roll_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "delay.hpp"
#include "general_midi.hpp"
#include "sound_driver.hpp"
#include "unit_text.hpp"

namespace notepack::sngdump {
namespace {

constexpr double kLeft = 56;    // room for the note names
constexpr double kRight = 24;   // room for the last time label
constexpr double kMargin = 12;  // left and right of the header
constexpr double kMinWidth = 480;
// The keys of a row take about this height, each key's lane between the
// narrowest that shows a note and the widest that is still compact.
constexpr double kKeysPixels = 480;
constexpr double kNarrowestKey = 5;
constexpr double kWidestKey = 12;
// A short song is drawn wider than a full row, but no more than this.
constexpr double kMostPixelsPerSecond = 160;
// A song up to this much longer than a row still takes one.
constexpr double kRowSlack = 1.1;
constexpr double kTitleSize = 13;
constexpr double kLegendSize = 10;
// Text widths are guessed from the font size, on the wide side, so that what
// is laid out beside a text never runs into it.
constexpr double kCharWidth = 0.72;
constexpr double kSwatch = 14;     // a legend swatch and the gap after it
constexpr double kLegendGap = 18;  // between legend entries
constexpr double kBarBand = 14;    // bar numbers above the keys
constexpr double kLaneGap = 6;     // between the keys and the count lane
constexpr double kCountHeight = 48;
constexpr double kAxisHeight = 22;  // time labels under the count lane
constexpr double kRowGap = 14;
// Rows at most: past this a row holds more than the seconds asked for, so
// that no song, however long, makes a picture of endless rows.
constexpr std::size_t kMostRows = 240;
// Each drum sound's row of the drum lane, and the size of its name.
constexpr double kDrumRowHeight = 10;
constexpr double kDrumNameSize = 9;
// Time labels at least this far apart.
constexpr double kLabelPixels = 60;

double textWidth(std::string_view text, double size) {
  return static_cast<double>(text.size()) * size * kCharWidth;
}

// The title in lines of at most `chars` characters, broken after a path
// separator, a space or punctuation where one is near the end of the line.
std::vector<std::string> breakTitle(std::string_view title, std::size_t chars) {
  std::vector<std::string> lines;
  chars = std::max<std::size_t>(chars, 8);
  while (title.size() > chars) {
    std::size_t cut = chars;
    for (std::size_t i = chars; i > chars * 2 / 3; --i) {
      const char c = title[i - 1];
      if (c == '/' || c == ' ' || c == '_' || c == '-' || c == '.' || c == '(') {
        cut = i;
        break;
      }
    }
    lines.emplace_back(title.substr(0, cut));
    title.remove_prefix(cut);
  }
  if (!title.empty() || lines.empty()) lines.emplace_back(title);
  return lines;
}

double labelStep(double pixelsPerSecond) {
  for (double step : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
    if (step * pixelsPerSecond >= kLabelPixels) return step;
  }
  return 1800;
}

// The channels with notes in the song or in what the fit took away.
std::array<bool, 16> channelsPlaying(const RollSurvey& survey, const RollLayout& layout) {
  std::array<bool, 16> plays{};
  for (unsigned channel = 0; channel < 16; ++channel)
    plays[channel] = survey.notesPerChannel[channel] > 0;
  for (const Note& n : layout.removed) plays[n.channel & 15] = true;
  return plays;
}

// The header: the title's lines, then the legend's under them, never side
// by side, each line no wider than the picture.
void layOutHeader(const RollSurvey& survey, std::string_view title,
                  const std::array<std::string, 16>& instruments, RollLayout& layout) {
  const std::array<bool, 16> plays = channelsPlaying(survey, layout);
  layout.titleSize = kTitleSize;
  layout.legendSize = kLegendSize;
  const double room = layout.width - 2 * kMargin;
  double y = kTitleSize + 5;
  for (std::string& line :
       breakTitle(title, static_cast<std::size_t>(room / (kTitleSize * kCharWidth)))) {
    layout.title.push_back({std::move(line), y});
    y += kTitleSize + 4;
  }
  y += 4;
  const std::array<std::size_t, 16>& perChannel = survey.notesPerChannel;
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (!plays[channel]) continue;
    const std::string& instrument = instruments[channel];
    layout.legend.push_back({LegendKind::kChannel, channel, perChannel[channel],
                             "channel " + std::to_string(channel) + ": " +
                                 (instrument.empty() ? "" : instrument + ", ") +
                                 counted(perChannel[channel], "note", "notes")});
  }
  if (survey.overLimit) {
    layout.legend.push_back({LegendKind::kOverLimit, 0, 0,
                             "more than " + std::to_string(kPolyphonyLimit) + " notes sounding"});
  }
  if (survey.unreleased) layout.legend.push_back({LegendKind::kUnreleased, 0, 0, "never released"});
  if (!layout.removed.empty()) {
    layout.legend.push_back({LegendKind::kRemoved, 0, layout.removed.size(),
                             "cut away by the fit: " + counted(layout.removed.size(),
                                                               "note or tail", "notes and tails")});
  }
  double x = kMargin;
  for (LegendEntry& e : layout.legend) {
    const double w = kSwatch + textWidth(e.text, kLegendSize);
    if (x > kMargin && x + w > layout.width - kMargin) {
      x = kMargin;
      y += kLegendSize + 6;
    }
    e.x = x;
    e.y = y + kLegendSize;
    x += w + kLegendGap;
  }
  if (!layout.legend.empty()) y += kLegendSize + 6;
  layout.headerBottom = y + 6;
}

// The pitches of the keys (those of the notes off the drum channels, and two
// more each way), the drum lane's rows, and the room for their names.
void layOutKeys(const RollSurvey& survey, RollLayout& layout) {
  bool pitched = false;
  std::array<bool, 128> struck{};
  const auto take = [&](unsigned channel, unsigned note) {
    if (layout.isDrum(channel)) {
      struck[note & 127] = true;
    } else if (!pitched) {
      layout.low = layout.high = note;
      pitched = true;
    } else {
      layout.low = std::min(layout.low, note);
      layout.high = std::max(layout.high, note);
    }
  };
  for (unsigned channel = 0; channel < 16; ++channel) {
    for (unsigned note = 0; note < survey.keys[channel].size(); ++note) {
      if (survey.keys[channel][note]) take(channel, note);
    }
  }
  for (const Note& n : layout.removed) take(n.channel, n.note);
  if (!pitched) layout.low = layout.high = 60;
  layout.low = layout.low >= 2 ? layout.low - 2 : 0;
  layout.high += 2;
  const double keys = layout.high - layout.low + 1;
  layout.keyHeight = std::clamp(std::floor(kKeysPixels / keys), kNarrowestKey, kWidestKey);

  layout.left = kLeft;
  layout.drumRow.fill(-1);
  layout.drumHeight = kDrumRowHeight;
  for (unsigned key = 128; key-- > 0;) {
    if (!struck[key]) continue;
    layout.drumRow[key] = static_cast<int>(layout.drumKeys.size());
    layout.drumKeys.push_back(key);
    layout.left = std::max(layout.left, textWidth(drumNoteName(key), kDrumNameSize) + 8);
  }
}

}  // namespace

RollLayout layoutRoll(const RollSurvey& survey, std::string_view title,
                      const RollSettings& settings) {
  RollLayout layout;
  layout.drumChannels = settings.drumChannels;
  layout.removed = settings.removed;
  layOutKeys(survey, layout);
  const std::array<bool, 16> plays = channelsPlaying(survey, layout);
  unsigned char next = 0;
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (plays[channel]) layout.colourIndex[channel] = next++;
  }

  std::int64_t length = survey.length;
  for (const Note& n : layout.removed) length = std::max(length, n.end);
  const double duration = std::max(unitSeconds(length), 1.0);
  layout.duration = duration;
  std::size_t rowCount = 1;
  if (duration <= settings.rowSeconds * kRowSlack) {
    layout.rowSeconds = duration;
    layout.pixelsPerSecond = std::min(kRowPixels / duration, kMostPixelsPerSecond);
  } else {
    layout.rowSeconds =
        std::max(settings.rowSeconds, std::ceil(duration / static_cast<double>(kMostRows)));
    layout.pixelsPerSecond = kRowPixels / layout.rowSeconds;
    rowCount = static_cast<std::size_t>(std::ceil(duration / layout.rowSeconds));
  }
  layout.width = std::max(kLeft + layout.rowSeconds * layout.pixelsPerSecond + kRight, kMinWidth);

  layOutHeader(survey, title, settings.instruments, layout);

  // The rows, one under the other.
  for (const BarLine& bar : settings.bars) {
    if (bar.seconds <= duration) layout.bars.push_back(bar);
  }
  layout.barBand = layout.bars.empty() ? 4 : kBarBand;
  layout.drumTop = layout.barBand + layout.keysHeight() + kLaneGap;
  layout.countTop =
      layout.drumTop + (layout.drumKeys.empty() ? 0 : layout.drumsHeight() + kLaneGap);
  layout.countHeight = kCountHeight;
  layout.countScale = std::max(kPolyphonyLimit + 1, survey.mostSounding);
  layout.rowHeight = layout.countTop + kCountHeight + kAxisHeight + kRowGap;
  for (std::size_t r = 0; r < rowCount; ++r) {
    const double from = static_cast<double>(r) * layout.rowSeconds;
    layout.rows.push_back({from, std::min(from + layout.rowSeconds, duration),
                           layout.headerBottom + static_cast<double>(r) * layout.rowHeight});
  }
  layout.height = layout.headerBottom + static_cast<double>(rowCount) * layout.rowHeight;

  layout.timeStep = labelStep(layout.pixelsPerSecond);
  return layout;
}

}  // namespace notepack::sngdump
