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
// The narrowest a note is drawn, in pixels; also what counts as overlapping
// for notes that share a key.
constexpr double kMinNotePixels = 1.5;
// Notes of one pitch drawn side by side at most; more would be thinner than
// a pixel, and a file of one note struck over and over would cost time.
constexpr unsigned kMostStrips = 8;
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

// The lane a note is drawn in, for notes that share one: a pitch's, or past
// 127 a drum sound's.
unsigned laneOf(const RollLayout& layout, const Note& n) {
  return layout.isDrum(n) ? 128 + n.note : n.note;
}

// Side-by-side shares for notes of one pitch that overlap on the picture:
// each cluster of overlapping notes is cut into as many strips as it has
// notes at once, up to kMostStrips, and each note takes the lowest strip free
// at its start.
void shareLanes(const Analysis& analysis, double minSeconds, RollLayout& layout) {
  std::vector<LaneShare>& lanes = layout.lanes;
  // Indices of four bytes: the analysis numbers its notes so.
  std::vector<std::uint32_t> order(analysis.notes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Note& na = analysis.notes[a];
    const Note& nb = analysis.notes[b];
    const unsigned la = laneOf(layout, na);
    const unsigned lb = laneOf(layout, nb);
    return la != lb ? la < lb : na.start < nb.start;
  });
  const auto visibleEnd = [&](const Note& n) {
    return std::max(unitSeconds(n.end), unitSeconds(n.start) + minSeconds);
  };
  struct Active {
    double end;
    unsigned strip;
    std::size_t note;
  };
  std::vector<Active> active;
  std::vector<std::uint32_t> cluster;
  unsigned strips = 0;
  const auto closeCluster = [&] {
    for (std::uint32_t i : cluster) lanes[i].count = strips;
    cluster.clear();
    strips = 0;
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Note& n = analysis.notes[order[k]];
    if (k > 0 && laneOf(layout, analysis.notes[order[k - 1]]) != laneOf(layout, n)) {
      active.clear();
      closeCluster();
    }
    const double start = unitSeconds(n.start);
    std::erase_if(active, [&](const Active& a) { return a.end <= start; });
    if (active.empty()) closeCluster();
    unsigned strip = 0;
    while (std::any_of(active.begin(), active.end(),
                       [&](const Active& a) { return a.strip == strip; })) {
      ++strip;
    }
    if (strip == kMostStrips) {
      // Every strip is taken: the note goes over the one that ends first.
      const auto first =
          std::min_element(active.begin(), active.end(),
                           [](const Active& a, const Active& b) { return a.end < b.end; });
      strip = first->strip;
      lanes[first->note].coveredAt = start;
      active.erase(first);
    }
    active.push_back({visibleEnd(n), strip, order[k]});
    lanes[order[k]].index = strip;
    strips = std::max(strips, strip + 1);
    cluster.push_back(order[k]);
  }
  closeCluster();
}

// Calls `change(time, by)` for every note-on (+1) and note-off (-1) in the
// order of the records. The notes are in note-on order already; only the
// released notes' ends are put in record order, as indices, so that the walk
// costs four bytes a note. A note never released stops at the song's end,
// after every record.
template <typename Change>
void forEachChange(const Analysis& analysis, const std::vector<std::uint32_t>& offs,
                   Change change) {
  const std::vector<Note>& notes = analysis.notes;
  std::size_t on = 0;
  for (const std::uint32_t off : offs) {
    for (; on < notes.size() && notes[on].onRecord < notes[off].offRecord; ++on) {
      change(notes[on].start, +1);
    }
    change(notes[off].end, -1);
  }
  for (; on < notes.size(); ++on) change(notes[on].start, +1);
  for (const Note& n : notes) {
    if (!n.released) change(n.end, -1);
  }
}

// The count of notes sounding, as the driver counts it: record by record.
// The steps are counted before they are stored, so that the vector is made
// once at its size.
std::vector<CountStep> countSounding(const Analysis& analysis, double end) {
  std::vector<std::uint32_t> offs;
  for (std::size_t i = 0; i < analysis.notes.size(); ++i) {
    if (analysis.notes[i].released) offs.push_back(static_cast<std::uint32_t>(i));
  }
  std::sort(offs.begin(), offs.end(), [&](std::uint32_t a, std::uint32_t b) {
    return analysis.notes[a].offRecord < analysis.notes[b].offRecord;
  });
  std::vector<CountStep> steps;
  // One pass over the changes, handing each instant's step to `step`. Only a
  // note-on can make an instant's count higher than what is left sounding
  // after it.
  const auto walk = [&](auto step) {
    int level = 0;
    int peak = 0;
    std::int64_t time = 0;
    bool open = false;
    int lastLevel = 0;
    bool any = false;
    const auto close = [&] {
      peak = std::max(peak, level);
      if (!(any && lastLevel == level && peak == level)) step(time, level, peak);
      lastLevel = level;
      any = true;
    };
    forEachChange(analysis, offs, [&](std::int64_t at, int by) {
      if (open && at != time) close();
      if (!open || at != time) {
        time = at;
        peak = 0;
        open = true;
      }
      level += by;
      if (by > 0) peak = std::max(peak, level);
    });
    if (open) close();
  };
  std::size_t count = 0;
  walk([&](std::int64_t, int, int) { ++count; });
  steps.reserve(count);
  walk([&](std::int64_t time, int level, int peak) {
    const double from = unitSeconds(time);
    steps.push_back({from, from, level, peak});
  });
  // Each step lasts until the next one starts; the last one to the end.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) steps[i].to = steps[i + 1].from;
  if (!steps.empty()) steps.back().to = std::max(steps.back().from, end);
  return steps;
}

std::vector<OverLimit> overLimitOf(const std::vector<CountStep>& steps) {
  std::vector<OverLimit> out;
  for (const CountStep& s : steps) {
    if (s.peak <= kPolyphonyLimit) continue;
    const bool lasts = s.level > kPolyphonyLimit;
    const double to = lasts ? s.to : s.from;
    if (!out.empty() && out.back().to == s.from) {
      out.back().to = std::max(out.back().to, to);
      out.back().most = std::max(out.back().most, s.peak);
    } else {
      out.push_back({s.from, to, s.peak});
    }
  }
  return out;
}

double labelStep(double pixelsPerSecond) {
  for (double step : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
    if (step * pixelsPerSecond >= kLabelPixels) return step;
  }
  return 1800;
}

// The channels with notes in the song or in what the fit took away.
std::array<bool, 16> channelsPlaying(const Analysis& analysis, const RollLayout& layout) {
  std::array<bool, 16> plays{};
  for (const Note& n : analysis.notes) plays[n.channel & 15] = true;
  for (const Note& n : layout.removed) plays[n.channel & 15] = true;
  return plays;
}

// The header: the title's lines, then the legend's under them, never side
// by side, each line no wider than the picture.
void layOutHeader(const Analysis& analysis, std::string_view title,
                  const std::array<std::string, 16>& instruments, RollLayout& layout) {
  const std::array<bool, 16> plays = channelsPlaying(analysis, layout);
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
  std::array<std::size_t, 16> perChannel{};
  bool unreleased = false;
  for (const Note& n : analysis.notes) {
    ++perChannel[n.channel & 15];
    unreleased = unreleased || !n.released;
  }
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (!plays[channel]) continue;
    const std::string& instrument = instruments[channel];
    layout.legend.push_back({LegendKind::kChannel, channel, perChannel[channel],
                             "channel " + std::to_string(channel) + ": " +
                                 (instrument.empty() ? "" : instrument + ", ") +
                                 counted(perChannel[channel], "note", "notes")});
  }
  if (!layout.overLimit.empty()) {
    layout.legend.push_back({LegendKind::kOverLimit, 0, 0,
                             "more than " + std::to_string(kPolyphonyLimit) + " notes sounding"});
  }
  if (unreleased) layout.legend.push_back({LegendKind::kUnreleased, 0, 0, "never released"});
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
void layOutKeys(const Analysis& analysis, RollLayout& layout) {
  bool pitched = false;
  std::array<bool, 128> struck{};
  const auto take = [&](const Note& n) {
    if (layout.isDrum(n)) {
      struck[n.note & 127] = true;
    } else if (!pitched) {
      layout.low = layout.high = n.note;
      pitched = true;
    } else {
      layout.low = std::min(layout.low, n.note);
      layout.high = std::max(layout.high, n.note);
    }
  };
  for (const Note& n : analysis.notes) take(n);
  for (const Note& n : layout.removed) take(n);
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

double unitSeconds(std::int64_t units) {
  return static_cast<double>(units) * kUnitMicroseconds / 1e6;
}

RollLayout layoutRoll(const Analysis& analysis, std::string_view title,
                      const RollSettings& settings) {
  RollLayout layout;
  layout.drumChannels = settings.drumChannels;
  layout.removed = settings.removed;
  layOutKeys(analysis, layout);
  const std::array<bool, 16> plays = channelsPlaying(analysis, layout);
  unsigned char next = 0;
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (plays[channel]) layout.colourIndex[channel] = next++;
  }

  std::int64_t length = analysis.length;
  for (const Note& n : layout.removed) length = std::max(length, n.end);
  const double duration = std::max(unitSeconds(length), 1.0);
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

  layout.counts = countSounding(analysis, duration);
  layout.overLimit = overLimitOf(layout.counts);
  layOutHeader(analysis, title, settings.instruments, layout);

  // The rows, one under the other.
  for (const BarLine& bar : settings.bars) {
    if (bar.seconds <= duration) layout.bars.push_back(bar);
  }
  layout.barBand = layout.bars.empty() ? 4 : kBarBand;
  layout.drumTop = layout.barBand + layout.keysHeight() + kLaneGap;
  layout.countTop =
      layout.drumTop + (layout.drumKeys.empty() ? 0 : layout.drumsHeight() + kLaneGap);
  layout.countHeight = kCountHeight;
  layout.countScale = kPolyphonyLimit + 1;
  for (const CountStep& s : layout.counts) layout.countScale = std::max(layout.countScale, s.peak);
  layout.rowHeight = layout.countTop + kCountHeight + kAxisHeight + kRowGap;
  for (std::size_t r = 0; r < rowCount; ++r) {
    const double from = static_cast<double>(r) * layout.rowSeconds;
    layout.rows.push_back({from, std::min(from + layout.rowSeconds, duration),
                           layout.headerBottom + static_cast<double>(r) * layout.rowHeight});
  }
  layout.height = layout.headerBottom + static_cast<double>(rowCount) * layout.rowHeight;

  layout.lanes.assign(analysis.notes.size(), {});
  shareLanes(analysis, kMinNotePixels / layout.pixelsPerSecond, layout);
  layout.timeStep = labelStep(layout.pixelsPerSecond);
  return layout;
}

}  // namespace notepack::sngdump
