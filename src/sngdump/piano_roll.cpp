#include "piano_roll.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "delay.hpp"
#include "note_names.hpp"

namespace notepack::sngdump {
namespace {

constexpr double kLeft = 56;    // room for the note names
constexpr double kTop = 40;     // room for the title and the legend
constexpr double kBottom = 36;  // room for the time axis
constexpr double kRight = 24;

// Sixteen colours that stay apart on white.
constexpr std::array<const char*, 16> kChannelColours = {
    "#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
    "#bcbd22", "#7f7f7f", "#393b79", "#637939", "#8c6d31", "#843c39", "#7b4173", "#3182bd"};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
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
  }
  return out;
}

bool isBlackKey(unsigned note) {
  const unsigned n = note % 12;
  return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

double seconds(std::int64_t units) {
  return static_cast<double>(units) * kUnitMicroseconds / 1e6;
}

// A step between time labels that gives at most about 16 of them.
double timeStep(double duration) {
  for (double step : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0}) {
    if (duration / step <= 16) return step;
  }
  return 600.0;
}

}  // namespace

std::string pianoRollSvg(const Analysis& analysis, std::string_view title) {
  unsigned low = 60;
  unsigned high = 60;
  if (!analysis.notes.empty()) {
    low = high = analysis.notes.front().note;
    for (const Note& n : analysis.notes) {
      low = std::min(low, n.note);
      high = std::max(high, n.note);
    }
  }
  low = low >= 2 ? low - 2 : 0;
  high += 2;
  const unsigned rows = high - low + 1;
  const double rowHeight = rows <= 48 ? 12 : 7;
  const double duration = std::max(seconds(analysis.length), 1.0);
  const double perSecond = std::clamp(1600.0 / duration, 8.0, 160.0);
  const double plotWidth = duration * perSecond;
  const double plotHeight = rows * rowHeight;
  const double width = kLeft + plotWidth + kRight;
  const double height = kTop + plotHeight + kBottom;
  const auto x = [&](std::int64_t units) { return kLeft + seconds(units) * perSecond; };
  const auto y = [&](unsigned note) { return kTop + (high - note) * rowHeight; };

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"sans-serif\" font-size=\"10\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg +=
      "<text x=\"" + number(kLeft) + "\" y=\"16\" font-size=\"13\">" + escaped(title) + "</text>\n";

  // The keyboard: shaded rows for the black keys, names on the left.
  svg += "<g id=\"keys\">\n";
  const bool nameEveryRow = rowHeight >= 12;
  for (unsigned note = low; note <= high; ++note) {
    if (isBlackKey(note)) {
      svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(y(note)) + "\" width=\"" +
             number(plotWidth) + "\" height=\"" + number(rowHeight) + "\" fill=\"#eeeeee\"/>\n";
    }
    if (nameEveryRow || note % 12 == 0) {
      svg += "<text x=\"" + number(kLeft - 4) + "\" y=\"" + number(y(note) + rowHeight - 2) +
             "\" text-anchor=\"end\">" + noteName(note) + "</text>\n";
    }
  }
  svg += "</g>\n";

  // The time axis, in seconds.
  svg += "<g id=\"time\" stroke=\"#cccccc\">\n";
  const double step = timeStep(duration);
  for (double t = 0; t <= duration + 1e-9; t += step) {
    const double at = kLeft + t * perSecond;
    svg += "<line x1=\"" + number(at) + "\" y1=\"" + number(kTop) + "\" x2=\"" + number(at) +
           "\" y2=\"" + number(kTop + plotHeight + 4) + "\"/>\n";
    char label[32];
    std::snprintf(label, sizeof label, step < 1 ? "%.2f s" : "%.0f s", t);
    svg += "<text x=\"" + number(at) + "\" y=\"" + number(kTop + plotHeight + 16) +
           "\" text-anchor=\"middle\" stroke=\"none\" fill=\"#000000\">" + label + "</text>\n";
  }
  svg += "</g>\n";

  // Moments with more notes sounding than the driver plays.
  svg += "<g id=\"crowds\" stroke=\"#ff0000\" stroke-width=\"2\">\n";
  for (const Crowd& crowd : analysis.crowds) {
    const double at = x(crowd.time);
    svg += "<line x1=\"" + number(at) + "\" y1=\"" + number(kTop) + "\" x2=\"" + number(at) +
           "\" y2=\"" + number(kTop + plotHeight) + "\"/>\n";
  }
  svg += "</g>\n";

  // The notes, coloured by channel; a note never released is dashed.
  svg += "<g id=\"notes\">\n";
  std::set<unsigned> channels;
  for (const Note& n : analysis.notes) {
    channels.insert(n.channel);
    const double left = x(n.start);
    const double w = std::max(x(n.end) - left, 1.5);
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(y(n.note) + 1) + "\" width=\"" +
           number(w) + "\" height=\"" + number(rowHeight - 2) + "\" fill=\"" +
           kChannelColours[n.channel] + "\" stroke=\"#000000\" stroke-width=\"0.5\"" +
           (n.released ? "" : " stroke-dasharray=\"3 2\"") + "><title>" + noteName(n.note) +
           " channel " + std::to_string(n.channel) + "</title></rect>\n";
  }
  svg += "</g>\n";

  // The legend: one swatch per channel used.
  svg += "<g id=\"legend\">\n";
  double legendX = kLeft + 260;
  for (unsigned channel : channels) {
    svg += "<rect x=\"" + number(legendX) + "\" y=\"7\" width=\"10\" height=\"10\" fill=\"" +
           kChannelColours[channel] + "\"/>\n";
    svg += "<text x=\"" + number(legendX + 14) + "\" y=\"16\">channel " + std::to_string(channel) +
           "</text>\n";
    legendX += 72;
  }
  svg += "</g>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace notepack::sngdump
