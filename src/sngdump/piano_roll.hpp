// A piano-roll picture of a song as a self-contained SVG, drawn from its
// layout: rows of time across, pitch up with note names, one colour per
// channel, the count of notes sounding under each row, bar lines where known.
#pragma once

#include <string>

#include "piano_roll_layout.hpp"
#include "song_records.hpp"

namespace notepack::sngdump {

// The colour that notes of `channel` are drawn in, as "#rrggbb".
const char* channelColour(unsigned channel);
// The colour of places with more notes sounding than the driver plays.
inline constexpr const char* kOverLimitColour = "#e00000";

// `layout` must have been made from `analysis`.
std::string pianoRollSvg(const RollLayout& layout, const Analysis& analysis);

}  // namespace notepack::sngdump
