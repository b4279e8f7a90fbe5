// A piano-roll picture of a song as a self-contained SVG, drawn from its
// layout: rows of time across, pitch up with note names, one colour per
// channel, the count of notes sounding under each row, bar lines where known.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "piano_roll_layout.hpp"
#include "roll_survey.hpp"
#include "song_replay.hpp"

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

// Draws the picture into `sink` as it goes, in pieces of at most 128
// KiB, so that memory grows neither with the text nor with the notes:
// the song's records are played again for each part of the picture (the
// stretches over the limit, the notes' shares of their lanes, the notes, the
// count), and only the notes' lengths and shares are held, five bytes a
// note. `layout` must have been made from `survey`, the survey of the
// records that `replay` plays; throws SongChanged where they differ.
void writePianoRoll(const RollLayout& layout, const RollSurvey& survey, const SongReplay& replay,
                    const SvgSink& sink);
// A song in memory, ready to be laid out and drawn: tests and small songs.
struct RollSong {
  RollSurvey survey;
  RecordList records;
};
RollSong rollSong(const std::vector<Record>& records);

// The same text whole, for tests and small pictures.
std::string pianoRollSvg(const RollLayout& layout, const RollSurvey& survey,
                         const SongReplay& replay);

}  // namespace notepack::sngdump
