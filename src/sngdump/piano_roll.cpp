#include "piano_roll.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "fixed_text.hpp"
#include "general_midi.hpp"
#include "note_names.hpp"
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
constexpr double kMinNotePixels = 1.5;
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
// notes is never held as text.
class Svg {
 public:
  explicit Svg(const SvgSink& sink) : sink_(sink) { buffer_.reserve(kFlushAt + 4096); }
  Svg(const Svg&) = delete;
  Svg& operator=(const Svg&) = delete;

  Svg& operator+=(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kFlushAt) flush();
    return *this;
  }
  void flush() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;
  const SvgSink& sink_;
  std::string buffer_;
};

// The rows that the stretch from `from` to `to` seconds is drawn in.
std::pair<std::size_t, std::size_t> rowsOf(const RollLayout& layout, double from, double to) {
  const auto rowAt = [&](double t, bool end) {
    double index = std::floor(t / layout.rowSeconds);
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

// The items (sorted by time, none overlapping the next) that reach into
// `row`: from the first that ends at or after its start to the last that
// begins at or before its end, found by halving, so that a long song does not
// cost rows times items.
template <typename T, typename From, typename To>
std::span<const T> inRow(const RollLayout& layout, std::size_t row, const std::vector<T>& items,
                         From from, To to) {
  const RollRow& rollRow = layout.rows[row];
  const auto first = std::partition_point(
      items.begin(), items.end(), [&](const T& item) { return to(item) < rollRow.from - 1e-9; });
  const auto last = std::partition_point(
      first, items.end(), [&](const T& item) { return from(item) <= rollRow.to + 1e-9; });
  return {first, last};
}

void drawBars(const RollLayout& layout, std::size_t row, Svg& svg) {
  const RollRow& rollRow = layout.rows[row];
  const double bottom = rollRow.top + layout.countTop + layout.countHeight;
  std::string lines;
  std::string numbers;
  double lastNumbered = -1e9;
  const auto at = [](const BarLine& b) { return b.seconds; };
  for (const BarLine& bar : inRow(layout, row, layout.bars, at, at)) {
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

void drawOverLimit(const RollLayout& layout, std::size_t row, Svg& svg) {
  const RollRow& rollRow = layout.rows[row];
  for (const OverLimit& o : inRow(
           layout, row, layout.overLimit, [](const OverLimit& o) { return o.from; },
           [](const OverLimit& o) { return o.to; })) {
    const double from = layout.x(row, std::max(o.from, rollRow.from));
    const double to = layout.x(row, std::min(o.to, rollRow.to));
    const double w = std::max(to - from, kMinMarkPixels);
    svg += rect(from, layout.keysTop(row), w, layout.notesBottom(row) - layout.keysTop(row),
                std::string("fill=\"") + kOverLimitColour + "\" fill-opacity=\"0.15\"");
  }
}

// A note's tip: "C4 on channel 0", "Bass Drum 1 (36) on channel 9".
std::string describe(const RollLayout& layout, const Note& n) {
  return noteLabel(layout.drumChannels, n.channel, n.note) + " on channel " +
         std::to_string(n.channel);
}

// What the fit took away: each piece an outline of its lane's height in its
// channel's colour, drawn before the notes so that a kept note covers it.
void drawRemoved(const RollLayout& layout, Svg& svg) {
  for (const Note& n : layout.removed) {
    const double start = unitSeconds(n.start);
    const double end = unitSeconds(n.end);
    const auto [first, last] = rowsOf(layout, start, end);
    for (std::size_t row = first; row <= last; ++row) {
      const double from = layout.x(row, std::max(start, layout.rows[row].from));
      const double to = layout.x(row, std::min(end, layout.rows[row].to));
      const double inset = kRemovedStroke / 2;
      svg += "<rect x=\"" + number(from + inset) + "\" y=\"" +
             number(layout.laneTop(row, n) + inset) + "\" width=\"" +
             number(std::max(to - from - kRemovedStroke, kMinNotePixels)) + "\" height=\"" +
             number(layout.laneHeight(n) - kRemovedStroke) + "\" stroke=\"" +
             channelColour(layout, n.channel) + "\"><title>" + describe(layout, n) +
             ", cut away</title></rect>\n";
    }
  }
}

void drawNotes(const RollLayout& layout, const Analysis& analysis, Svg& svg) {
  for (std::size_t i = 0; i < analysis.notes.size(); ++i) {
    const Note& n = analysis.notes[i];
    const LaneShare& share = layout.lanes[i];
    const double start = unitSeconds(n.start);
    const double end = std::min(unitSeconds(n.end), share.coveredAt);
    const double strip = (layout.laneHeight(n) - 1) / share.count;
    const std::string tip = describe(layout, n);
    const auto [first, last] = rowsOf(layout, start, end);
    for (std::size_t row = first; row <= last; ++row) {
      const double from = layout.x(row, std::max(start, layout.rows[row].from));
      const double to = layout.x(row, std::min(end, layout.rows[row].to));
      svg += "<rect x=\"" + number(from) + "\" y=\"" +
             number(layout.laneTop(row, n) + 0.5 + share.index * strip) + "\" width=\"" +
             number(std::max(to - from, kMinNotePixels)) + "\" height=\"" + number(strip) +
             "\" fill=\"" + channelColour(layout, n.channel) + "\"" +
             (n.released ? "" : " stroke-dasharray=\"3 2\"") + "><title>" + tip +
             "</title></rect>\n";
    }
  }
}

void drawCount(const RollLayout& layout, std::size_t row, Svg& svg) {
  const RollRow& rollRow = layout.rows[row];
  const double top = rollRow.top + layout.countTop;
  const double base = top + layout.countHeight;
  const double width = (rollRow.to - rollRow.from) * layout.pixelsPerSecond;
  svg += rect(layout.left, top, width, layout.countHeight,
              "fill=\"#fafafa\" stroke=\"#999999\" "
              "stroke-width=\"0.5\"");
  for (const CountStep& s : inRow(
           layout, row, layout.counts, [](const CountStep& c) { return c.from; },
           [](const CountStep& c) { return c.to; })) {
    const bool over = s.level > kPolyphonyLimit;
    if (s.level > 0 && s.to > s.from) {
      const double from = layout.x(row, std::max(s.from, rollRow.from));
      const double to = layout.x(row, std::min(s.to, rollRow.to));
      const double y = layout.countY(row, s.level);
      svg += rect(from, y, std::max(to - from, over ? kMinMarkPixels : 0.0), base - y,
                  std::string("fill=\"") + (over ? kOverLimitColour : kCountColour) + "\"");
    }
    // An instant where more sound while its records play than after them.
    if (s.peak > s.level && s.from >= rollRow.from) {
      const double y = layout.countY(row, s.peak);
      const bool peakOver = s.peak > kPolyphonyLimit;
      svg += rect(layout.x(row, s.from) - (peakOver ? 1 : 0.5), y, peakOver ? kMinMarkPixels : 1,
                  base - y,
                  std::string("fill=\"") + (peakOver ? kOverLimitColour : kCountColour) + "\"");
    }
  }
  const double limit = layout.countY(row, kPolyphonyLimit);
  // On a pixel's middle, so that the line is one sharp pixel high.
  const double crisp = std::floor(limit) + 0.5;
  svg += "<g stroke=\"#333333\" stroke-dasharray=\"4 2\">" +
         line(layout.left, crisp, layout.left + width, crisp) + "</g>\n";
  svg += text(layout.left - 4, limit + 3.5, std::to_string(kPolyphonyLimit), "text-anchor=\"end\"");
  svg += text(layout.left - 4, base, "0", "text-anchor=\"end\"");
  svg += text(layout.left - 4, (limit + base) / 2 + 3, "notes",
              "text-anchor=\"end\" font-size=\"8\" "
              "fill=\"#555555\"");
}

}  // namespace

const char* paletteColour(std::size_t index) {
  return kPalette[index & 15];
}

const char* channelColour(const RollLayout& layout, unsigned channel) {
  return paletteColour(layout.colourIndex[channel & 15]);
}

void writePianoRoll(const RollLayout& layout, const Analysis& analysis, const SvgSink& sink) {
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
  for (std::size_t row = 0; row < layout.rows.size(); ++row) drawOverLimit(layout, row, svg);
  if (!layout.removed.empty()) {
    svg +=
        "</g>\n<g id=\"removed\" fill=\"none\" stroke-width=\"" + number(kRemovedStroke) + "\">\n";
    drawRemoved(layout, svg);
  }
  svg += "</g>\n<g id=\"notes\" stroke=\"#000000\" stroke-width=\"0.5\">\n";
  drawNotes(layout, analysis, svg);
  svg += "</g>\n<g id=\"count\">\n";
  for (std::size_t row = 0; row < layout.rows.size(); ++row) drawCount(layout, row, svg);
  svg += "</g>\n</svg>\n";
  svg.flush();
}

std::string pianoRollSvg(const RollLayout& layout, const Analysis& analysis) {
  std::string text;
  writePianoRoll(layout, analysis, [&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace notepack::sngdump
