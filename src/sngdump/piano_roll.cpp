#include "piano_roll.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "fixed_text.hpp"
#include "general_midi.hpp"
#include "note_names.hpp"
#include "roll_walks.hpp"
#include "sound_driver.hpp"

namespace notepack::sngdump {
namespace {

// Sixteen colours as far apart as could be found in CIEDE2000 (farthest-point
// search over the sRGB colours in steps of 17, then single swaps until none
// helped), among those of CIELAB lightness 25 to 80 that stand at least 25
// from the red kept for too many notes sounding and 20 from the grey of the
// black keys' lanes. Each colour after the first is the one furthest from
// those before it, so that the first few are the furthest apart: the closest
// pair is 36.2 apart among the first five, 24.9 among the first thirteen and
// 22.9 among all sixteen (#bb55ff and #776688).
constexpr std::array<const char*, 16> kPalette = {
    "#1177bb", "#cccc00", "#334400", "#ff0088", "#00ddcc", "#ff9966", "#6600aa", "#ccbbff",
    "#663333", "#888877", "#885500", "#00aa11", "#005555", "#77ccff", "#bb55ff", "#776688"};
constexpr const char* kCountColour = "#8fa8c8";
constexpr const char* kBarColour = "#6f86b5";
constexpr double kMinMarkPixels = 2;
// The outline of what a fit took away: wide enough to show its colour.
constexpr double kRemovedStroke = 2;
// Bar numbers at least this far apart; the bars between go unnumbered.
constexpr double kBarNumberPixels = 24;

// One decimal, as printf's "%.1f" writes it.
std::string number(double value) {
  std::array<char, kLongestFixedText> text;
  return std::string(text.data(), fixedText(text.data(), value, 1));
}

// The length of the UTF-8 sequence that starts `text`, or 0 when its first
// byte starts none: a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, or a sequence cut short.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// Text for XML: the markup characters escaped, and what XML does not take
// replaced, so that the picture parses whatever the song's name: a control
// byte by '?', a byte that is not UTF-8 (a name in Latin-1) by U+FFFD, as
// the JSON report does.
std::string escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = utf8Length(text.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (length > 1) {
      // U+FFFE and U+FFFF are not characters that XML allows either.
      const std::string_view sequence = text.substr(i, length);
      out += sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF" ? "\xEF\xBF\xBD" : sequence;
      i += length;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control bytes are not allowed in XML text.
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    }
    ++i;
  }
  return out;
}

bool isBlackKey(unsigned note) {
  const unsigned n = note % 12;
  return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

// "1:05", or "0:02.5" where labels come closer than a second.
std::string clockLabel(double seconds, double step) {
  double rounded = std::round(seconds * 100) / 100;
  if (rounded == 0) rounded = 0;  // not "-0.0"
  const auto minutes = static_cast<long long>(rounded / 60);
  const double rest = rounded - static_cast<double>(minutes) * 60;
  char text[32];
  if (step < 1) {
    std::snprintf(text, sizeof text, "%lld:%04.1f", minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02.0f", minutes, std::floor(rest + 1e-6));
  }
  return text;
}

std::string rect(double x, double y, double w, double h, std::string_view attributes) {
  return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
         "\" height=\"" + number(h) + "\" " + std::string(attributes) + "/>\n";
}

std::string line(double x1, double y1, double x2, double y2) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\"/>\n";
}

std::string text(double x, double y, std::string_view content, std::string_view attributes = "") {
  std::string element = "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
  // Appended rather than joined as " " + attributes: g++ 12 at -O3 sees an
  // overlap in that insert at the front of a new string that cannot happen.
  if (!attributes.empty()) {
    element += ' ';
    element += attributes;
  }
  element += '>';
  element += escaped(content);
  element += "</text>\n";
  return element;
}

// The picture's text on its way out: pieces gather in a fixed-size buffer
// that goes to the sink whenever it fills, so that a song of millions of
// notes is never held as text. Pieces and coordinates are copied in
// straight, without a string of their own.
class Svg {
 public:
  explicit Svg(const SvgSink& sink)
      : sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(kSize)) {}
  Svg(const Svg&) = delete;
  Svg& operator=(const Svg&) = delete;

  Svg& operator+=(std::string_view text) {
    if (text.size() > kSize - used_) {
      flush();
      if (text.size() > kSize) {
        sink_(text);
        return *this;
      }
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return *this;
  }
  Svg& operator<<(std::string_view text) { return *this += text; }
  // A piece of markup, copied by a move of its known length.
  template <std::size_t N>
  Svg& operator<<(const char (&text)[N]) {
    if (kSize - used_ < N) flush();
    std::memcpy(buffer_.get() + used_, text, N - 1);
    used_ += N - 1;
    return *this;
  }
  // A coordinate with one decimal.
  Svg& operator<<(double value) {
    if (kSize - used_ < kLongestFixedText) flush();
    used_ = static_cast<std::size_t>(fixedText(buffer_.get() + used_, value, 1) - buffer_.get());
    return *this;
  }
  void flush() {
    if (used_ > 0) sink_(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }

 private:
  // Twice the output's own buffer, so that a full piece is written as it is
  // rather than copied again.
  static constexpr std::size_t kSize = 128 * 1024;
  const SvgSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// std::floor of a quotient that is not negative, by a conversion where it
// fits one: every note asks it twice, and std::floor is a call.
double floorOf(double x) {
  return x >= 0 && x < 0x1p62 ? static_cast<double>(static_cast<std::int64_t>(x)) : std::floor(x);
}

// The rows that the stretch from `from` to `to` seconds is drawn in.
std::pair<std::size_t, std::size_t> rowsOf(const RollLayout& layout, double from, double to) {
  const auto rowAt = [&](double t, bool end) {
    double index = floorOf(t / layout.rowSeconds);
    // A stretch that ends on a row's start does not reach into that row.
    if (end && index > 0 && index * layout.rowSeconds == t && to > from) index -= 1;
    return std::min(static_cast<std::size_t>(std::max(index, 0.0)), layout.rows.size() - 1);
  };
  return {rowAt(from, false), rowAt(to, true)};
}

void drawHeader(const RollLayout& layout, Svg& svg) {
  svg += "<g id=\"title\" font-size=\"" + number(layout.titleSize) + "\">\n";
  for (const TextLine& t : layout.title) svg += text(12, t.y, t.text);
  svg += "</g>\n<g id=\"legend\">\n";
  for (const LegendEntry& e : layout.legend) {
    const double top = e.y - 9;
    switch (e.kind) {
      case LegendKind::kChannel:
        svg += rect(e.x, top, 10, 10,
                    std::string("fill=\"") + channelColour(layout, e.channel) +
                        "\" stroke=\"#000000\" stroke-width=\"0.5\"");
        break;
      case LegendKind::kOverLimit:
        svg += rect(e.x, top, 10, 10, std::string("fill=\"") + kOverLimitColour + "\"");
        break;
      case LegendKind::kRemoved:
        svg += rect(
            e.x + 0.5, top + 0.5, 9, 9,
            "fill=\"none\" stroke=\"#555555\" stroke-width=\"" + number(kRemovedStroke) + "\"");
        break;
      case LegendKind::kUnreleased:
        svg +=
            rect(e.x, top, 10, 10, "fill=\"#ffffff\" stroke=\"#000000\" stroke-dasharray=\"3 2\"");
        break;
    }
    svg += text(e.x + 14, e.y, e.text);
  }
  svg += "</g>\n";
}

void drawKeys(const RollLayout& layout, std::size_t row, Svg& svg) {
  const double width = (layout.rows[row].to - layout.rows[row].from) * layout.pixelsPerSecond;
  const bool nameNaturals = layout.keyHeight >= 10;
  for (unsigned note = layout.low; note <= layout.high; ++note) {
    const double top = layout.y(row, note);
    if (isBlackKey(note))
      svg += rect(layout.left, top, width, layout.keyHeight, "fill=\"#ececec\"");
    // A line under every C, so that octaves can be told apart.
    if (note % 12 == 0) {
      svg +=
          "<g stroke=\"#b0b0b0\">" +
          line(layout.left, top + layout.keyHeight, layout.left + width, top + layout.keyHeight) +
          "</g>\n";
    }
    // Every white key where there is room, else each C and G: far enough
    // apart for their names, close enough to count the rest from.
    if (note % 12 == 0 || (nameNaturals ? !isBlackKey(note) : note % 12 == 7)) {
      svg += text(layout.left - 4, top + layout.keyHeight - 1.5, noteName(note),
                  note % 12 == 0 ? "text-anchor=\"end\" font-weight=\"bold\""
                                 : "text-anchor=\"end\" fill=\"#555555\"");
    }
  }
  svg += rect(layout.left, layout.keysTop(row), width, layout.keysHeight(),
              "fill=\"none\" stroke=\"#999999\" stroke-width=\"0.5\"");
}

// The drum lane under the keys: a row per drum sound, named, every other
// one shaded so that a hit can be followed to its name.
void drawDrums(const RollLayout& layout, std::size_t row, Svg& svg) {
  if (layout.drumKeys.empty()) return;
  const double width = (layout.rows[row].to - layout.rows[row].from) * layout.pixelsPerSecond;
  svg += "<g font-size=\"9\">\n";
  for (std::size_t i = 0; i < layout.drumKeys.size(); ++i) {
    const double top = layout.drumsTop(row) + static_cast<double>(i) * layout.drumHeight;
    if (i % 2 == 1) svg += rect(layout.left, top, width, layout.drumHeight, "fill=\"#f2f2f2\"");
    svg += text(layout.left - 4, top + layout.drumHeight - 2, drumNoteName(layout.drumKeys[i]),
                "text-anchor=\"end\" fill=\"#555555\"");
  }
  svg += "</g>\n";
  svg += rect(layout.left, layout.drumsTop(row), width, layout.drumsHeight(),
              "fill=\"none\" stroke=\"#999999\" stroke-width=\"0.5\"");
}

void drawTime(const RollLayout& layout, std::size_t row, Svg& svg) {
  const RollRow& rollRow = layout.rows[row];
  const double bottom = rollRow.top + layout.countTop + layout.countHeight;
  svg += "<g stroke=\"#dddddd\">\n";
  const double first = std::ceil(rollRow.from / layout.timeStep - 1e-9) * layout.timeStep;
  for (double t = first; t <= rollRow.to + 1e-9; t += layout.timeStep) {
    svg += line(layout.x(row, t), layout.keysTop(row), layout.x(row, t), bottom + 4);
  }
  svg += "</g>\n";
  for (double t = first; t <= rollRow.to + 1e-9; t += layout.timeStep) {
    svg += text(layout.x(row, t), bottom + 15, clockLabel(t, layout.timeStep),
                "text-anchor=\"middle\"");
  }
}

// Items that come in time order (sorted, none overlapping the next), each
// drawn into every row that it reaches: from the row where it ends at or
// after the row's start to the row where it begins at or before the row's
// end. Rows are drawn one after another, each opened by `open` and closed by
// `close`; the few items that reach into the next row too wait for it.
template <typename T, typename Open, typename Draw, typename Close>
class RowWalk {
 public:
  RowWalk(const RollLayout& layout, Open open, Draw draw, Close close)
      : layout_(layout), open_(open), draw_(draw), close_(close) {
    open_(0);
  }

  void add(const T& item) {
    while (row_ + 1 < layout_.rows.size() && item.from > layout_.rows[row_].to + 1e-9) next();
    if (reaches(row_, item)) draw_(row_, item);
    if (row_ + 1 < layout_.rows.size() && item.to >= layout_.rows[row_ + 1].from - 1e-9) {
      waiting_.push_back(item);
    }
  }

  // The rows after the last item.
  void finish() {
    while (row_ + 1 < layout_.rows.size()) next();
    close_(row_);
  }

 private:
  bool reaches(std::size_t row, const T& item) const {
    const RollRow& r = layout_.rows[row];
    return item.to >= r.from - 1e-9 && item.from <= r.to + 1e-9;
  }
  void next() {
    close_(row_);
    ++row_;
    open_(row_);
    for (const T& item : waiting_) {
      if (reaches(row_, item)) draw_(row_, item);
    }
    const bool last = row_ + 1 == layout_.rows.size();
    std::erase_if(waiting_, [&](const T& item) {
      return last || item.to < layout_.rows[row_ + 1].from - 1e-9;
    });
  }

  const RollLayout& layout_;
  Open open_;
  Draw draw_;
  Close close_;
  std::size_t row_ = 0;
  std::vector<T> waiting_;
};

template <typename T, typename Open, typename Draw, typename Close>
RowWalk<T, Open, Draw, Close> rowWalk(const RollLayout& layout, Open open, Draw draw, Close close) {
  return RowWalk<T, Open, Draw, Close>(layout, open, draw, close);
}

void drawBars(const RollLayout& layout, std::size_t row, Svg& svg) {
  const RollRow& rollRow = layout.rows[row];
  const double bottom = rollRow.top + layout.countTop + layout.countHeight;
  std::string lines;
  std::string numbers;
  double lastNumbered = -1e9;
  // Bar lines are few: each row looks at all of them.
  const auto first =
      std::partition_point(layout.bars.begin(), layout.bars.end(),
                           [&](const BarLine& b) { return b.seconds < rollRow.from - 1e-9; });
  const auto last = std::partition_point(
      first, layout.bars.end(), [&](const BarLine& b) { return b.seconds <= rollRow.to + 1e-9; });
  for (const BarLine& bar : std::span<const BarLine>(first, last)) {
    const double x = layout.x(row, bar.seconds);
    lines += line(x, layout.keysTop(row), x, bottom);
    // A bar line that ends a row is numbered where the next row starts.
    const bool endsRow = row + 1 < layout.rows.size() && bar.seconds > rollRow.to - 1e-9;
    if (!endsRow && x - lastNumbered >= kBarNumberPixels) {
      numbers += text(x + 2, layout.keysTop(row) - 3, std::to_string(bar.number));
      lastNumbered = x;
    }
  }
  svg += "<g stroke=\"" + std::string(kBarColour) + "\" stroke-width=\"0.8\">\n" + lines +
         "</g>\n<g fill=\"" + kBarColour + "\" font-size=\"9\">\n" + numbers + "</g>\n";
}

// The stretches over the limit, each a shade over the keys of every row that
// it reaches.
void drawOverLimit(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
                   Svg& svg) {
  const auto nothing = [](std::size_t) {};
  auto walk = rowWalk<OverLimit>(
      layout, nothing,
      [&](std::size_t row, const OverLimit& o) {
        const RollRow& rollRow = layout.rows[row];
        const double from = layout.x(row, std::max(o.from, rollRow.from));
        const double to = layout.x(row, std::min(o.to, rollRow.to));
        const double w = std::max(to - from, kMinMarkPixels);
        svg += rect(from, layout.keysTop(row), w, layout.notesBottom(row) - layout.keysTop(row),
                    std::string("fill=\"") + kOverLimitColour + "\" fill-opacity=\"0.15\"");
      },
      nothing);
  forEachOverLimit(layout, survey, replay, [&](const OverLimit& o) { walk.add(o); });
  walk.finish();
}

// Each note's tip, "C4 on channel 0", "Bass Drum 1 (36) on channel 9", made
// once for each channel and note that plays.
class Tips {
 public:
  explicit Tips(const RollLayout& layout) : drumChannels_(layout.drumChannels) {}
  // The tip of a note; the view lasts until the next tip is made.
  std::string_view operator()(unsigned channel, unsigned note) {
    std::uint16_t& at = tipAt_[(channel & 15) * 256 + (note & 255)];
    if (at == 0) {
      tips_.push_back(noteLabel(drumChannels_, channel, note) + " on channel " +
                      std::to_string(channel));
      at = static_cast<std::uint16_t>(tips_.size());
    }
    return tips_[at - 1];
  }

 private:
  std::uint16_t drumChannels_;
  // Only the tips of the notes drawn are made, found through two bytes a
  // key: 1 + the index in tips_, 0 for none yet.
  std::vector<std::uint16_t> tipAt_ = std::vector<std::uint16_t>(16 * 256);
  std::vector<std::string> tips_;
};

// What the fit took away: each piece an outline of its lane's height in its
// channel's colour, drawn before the notes so that a kept note covers it.
void drawRemoved(const RollLayout& layout, Svg& svg) {
  Tips tips(layout);
  for (const Note& n : layout.removed) {
    const double start = unitSeconds(n.start);
    const double end = unitSeconds(n.end);
    const auto [first, last] = rowsOf(layout, start, end);
    for (std::size_t row = first; row <= last; ++row) {
      const double from = layout.x(row, std::max(start, layout.rows[row].from));
      const double to = layout.x(row, std::min(end, layout.rows[row].to));
      const double inset = kRemovedStroke / 2;
      svg << "<rect x=\"" << from + inset << "\" y=\""
          << layout.laneTop(row, n.channel, n.note) + inset << "\" width=\""
          << std::max(to - from - kRemovedStroke, kMinNotePixels) << "\" height=\""
          << layout.laneHeight(n.channel) - kRemovedStroke << "\" stroke=\""
          << channelColour(layout, n.channel) << "\"><title>" << tips(n.channel, n.note)
          << ", cut away</title></rect>\n";
    }
  }
}

// The notes as the song plays them again, each in its share of its lane.
void drawNotes(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
               Svg& svg) {
  const LaneShares shares = shareLanes(layout, survey, replay);
  Tips tips(layout);
  // What follows a note's height, made once for each channel, note and
  // whether it is released: its colour, its dashes and its tip. Only the
  // texts that the song uses are made; the table of where each is found
  // takes two bytes a key, where a string a key made a small song's picture
  // clear a quarter of a megabyte. A view of a text lasts until the next
  // one is made.
  std::vector<std::uint16_t> endAt(16 * 256 * 2);  // 1 + its index in ends, 0 for none yet
  std::vector<std::string> ends;
  const auto endOf = [&](unsigned channel, unsigned note, bool released) -> std::string_view {
    std::uint16_t& at = endAt[((channel & 15) * 256 + (note & 255)) * 2 + (released ? 1 : 0)];
    if (at == 0) {
      ends.push_back(std::string("\" fill=\"") + channelColour(layout, channel) +
                     (released ? "\"><title>" : "\" stroke-dasharray=\"3 2\"><title>") +
                     std::string(tips(channel, note)) + "</title></rect>\n");
      at = static_cast<std::uint16_t>(ends.size());
    }
    return ends[at - 1];
  };
  std::size_t next = 0;
  forEachReplayed(replay, [&](const Record& r) {
    if (!r.isNoteOn()) return;
    const std::size_t note = next++;
    if (note >= shares.size()) throw SongChanged{};
    const unsigned channel = r.channel();
    const LaneShare share = shares[note];
    const double start = unitSeconds(r.time);
    const double end =
        std::min(unitSeconds(survey.lengths.end(note, r.time, survey.length)), share.coveredAt);
    const double strip = (layout.laneHeight(channel) - 1) / share.count;
    const std::string_view tail = endOf(channel, r.note, survey.lengths.released(note));
    const auto [first, last] = rowsOf(layout, start, end);
    for (std::size_t row = first; row <= last; ++row) {
      const double from = layout.x(row, std::max(start, layout.rows[row].from));
      const double to = layout.x(row, std::min(end, layout.rows[row].to));
      svg << "<rect x=\"" << from << "\" y=\""
          << layout.laneTop(row, channel, r.note) + 0.5 + share.index * strip << "\" width=\""
          << std::max(to - from, kMinNotePixels) << "\" height=\"" << strip << tail;
    }
  });
}

// A bar of the count lane: from its base up to `y`.
void countBar(Svg& svg, double x, double y, double w, double base, bool over) {
  svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << base - y
      << "\" fill=\"" << (over ? kOverLimitColour : kCountColour) << "\"/>\n";
}

// The count lane of every row: its frame, the count step by step, and the
// driver's limit.
void drawCount(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
               Svg& svg) {
  const auto base = [&](std::size_t row) {
    return layout.rows[row].top + layout.countTop + layout.countHeight;
  };
  const auto width = [&](std::size_t row) {
    return (layout.rows[row].to - layout.rows[row].from) * layout.pixelsPerSecond;
  };
  const auto open = [&](std::size_t row) {
    svg += rect(layout.left, layout.rows[row].top + layout.countTop, width(row), layout.countHeight,
                "fill=\"#fafafa\" stroke=\"#999999\" "
                "stroke-width=\"0.5\"");
  };
  const auto draw = [&](std::size_t row, const CountStep& s) {
    const RollRow& rollRow = layout.rows[row];
    const bool over = s.level > kPolyphonyLimit;
    if (s.level > 0 && s.to > s.from) {
      const double from = layout.x(row, std::max(s.from, rollRow.from));
      const double to = layout.x(row, std::min(s.to, rollRow.to));
      countBar(svg, from, layout.countY(row, s.level),
               std::max(to - from, over ? kMinMarkPixels : 0.0), base(row), over);
    }
    // An instant where more sound while its records play than after them.
    if (s.peak > s.level && s.from >= rollRow.from) {
      const bool peakOver = s.peak > kPolyphonyLimit;
      countBar(svg, layout.x(row, s.from) - (peakOver ? 1 : 0.5), layout.countY(row, s.peak),
               peakOver ? kMinMarkPixels : 1, base(row), peakOver);
    }
  };
  const auto close = [&](std::size_t row) {
    const double limit = layout.countY(row, kPolyphonyLimit);
    // On a pixel's middle, so that the line is one sharp pixel high.
    const double crisp = std::floor(limit) + 0.5;
    svg += "<g stroke=\"#333333\" stroke-dasharray=\"4 2\">" +
           line(layout.left, crisp, layout.left + width(row), crisp) + "</g>\n";
    svg +=
        text(layout.left - 4, limit + 3.5, std::to_string(kPolyphonyLimit), "text-anchor=\"end\"");
    svg += text(layout.left - 4, base(row), "0", "text-anchor=\"end\"");
    svg += text(layout.left - 4, (limit + base(row)) / 2 + 3, "notes",
                "text-anchor=\"end\" font-size=\"8\" "
                "fill=\"#555555\"");
  };
  auto walk = rowWalk<CountStep>(layout, open, draw, close);
  forEachCountStep(layout, survey, replay, [&](const CountStep& s) { walk.add(s); });
  walk.finish();
}

}  // namespace

const char* paletteColour(std::size_t index) {
  return kPalette[index & 15];
}

const char* channelColour(const RollLayout& layout, unsigned channel) {
  return paletteColour(layout.colourIndex[channel & 15]);
}

void writePianoRoll(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
                    const SvgSink& sink) {
  Svg svg(sink);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(layout.width) +
         "\" height=\"" + number(layout.height) + "\" viewBox=\"0 0 " + number(layout.width) + " " +
         number(layout.height) + "\" font-family=\"sans-serif\" font-size=\"10\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  drawHeader(layout, svg);
  svg += "<g id=\"keys\">\n";
  for (std::size_t row = 0; row < layout.rows.size(); ++row) {
    drawKeys(layout, row, svg);
    drawDrums(layout, row, svg);
  }
  svg += "</g>\n<g id=\"time\">\n";
  for (std::size_t row = 0; row < layout.rows.size(); ++row) drawTime(layout, row, svg);
  svg += "</g>\n<g id=\"bars\">\n";
  for (std::size_t row = 0; row < layout.rows.size(); ++row) drawBars(layout, row, svg);
  svg += "</g>\n<g id=\"over-limit\">\n";
  drawOverLimit(layout, survey, replay, svg);
  if (!layout.removed.empty()) {
    svg +=
        "</g>\n<g id=\"removed\" fill=\"none\" stroke-width=\"" + number(kRemovedStroke) + "\">\n";
    drawRemoved(layout, svg);
  }
  svg += "</g>\n<g id=\"notes\" stroke=\"#000000\" stroke-width=\"0.5\">\n";
  drawNotes(layout, survey, replay, svg);
  svg += "</g>\n<g id=\"count\">\n";
  drawCount(layout, survey, replay, svg);
  svg += "</g>\n</svg>\n";
  svg.flush();
}

RollSong rollSong(const std::vector<Record>& records) {
  return {surveyRecords(records), RecordList(records)};
}

std::string pianoRollSvg(const RollLayout& layout, const RollSurvey& survey,
                         const SongReplay& replay) {
  std::string text;
  writePianoRoll(layout, survey, replay, [&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace notepack::sngdump
