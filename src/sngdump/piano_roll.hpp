// A piano-roll picture of a song as a self-contained SVG, drawn from its
// layout: rows of time across, pitch up with note names, one colour per
// channel, the count of notes sounding under each row, bar lines where known.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "piano_roll_layout.hpp"
#include "song_records.hpp"

namespace notepack::sngdump {

// The palette of the channels, 16 colours as "#rrggbb", the first ones
// furthest apart.
const char* paletteColour(std::size_t index);
// The colour that notes of `channel` are drawn in.
const char* channelColour(const RollLayout& layout, unsigned channel);
// The colour of places with more notes sounding than the driver plays.
inline constexpr const char* kOverLimitColour = "#e00000";

// Takes the picture's text piece by piece, in order; it may throw to stop
// the drawing.
using SvgSink = std::function<void(std::string_view)>;

// Draws the picture into `sink` as it goes, in pieces of some tens of
// kilobytes, so that memory does not grow with the text. `layout` must have
// been made from `analysis`.
void writePianoRoll(const RollLayout& layout, const Analysis& analysis, const SvgSink& sink);
// The same text whole, for tests and small pictures.
std::string pianoRollSvg(const RollLayout& layout, const Analysis& analysis);

}  // namespace notepack::sngdump
