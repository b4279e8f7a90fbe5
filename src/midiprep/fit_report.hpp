// What the voice fit changed, for the user: the figures per channel and the
// places that lost the most sound (numbers), then their texts: a summary for
// the error stream and a table of every change for a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fit_measures.hpp"
#include "fit_stage.hpp"
#include "places.hpp"
#include "voice_fit.hpp"

namespace notepack::midiprep {

struct ChannelFigures : FateCounts {
  std::size_t notes = 0;  // merged ones too
  // Of the merged ones, how many each channel took.
  std::array<std::uint32_t, 16> mergedInto{};
};

// An instant where sound was lost: dropped notes starting there, or
// shortened notes ending there now.
struct Loss {
  std::uint32_t instant = 0;
  std::uint64_t units = 0;  // lost there in all
  std::uint32_t note = 0;   // the note that lost the most there
  std::size_t notes = 0;    // how many lost sound there
};

struct FitDigest {
  std::array<ChannelFigures, 16> channels{};
  std::vector<Loss> worst;  // the most lost first, at most `worstCount`
};

// The instant where a changed note's loss begins: a dropped or merged note's
// onset, a shortened note's new end.
std::uint32_t lossInstant(const FitNote& note, const NoteOutcome& outcome);

// The instants that the summary and the table of changes name.
std::vector<std::uint32_t> reportedInstants(const std::vector<FitNote>& notes,
                                            const FitResult& fit);

FitDigest digest(const std::vector<FitNote>& notes, const FitResult& fit,
                 std::size_t worstCount = 10);

// The summary, a few lines for the error stream (without the tool's name).
std::string fitSummary(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options, const SongPlaces& places);
// The same with the digest of these notes already made, which a caller that
// also names its instants need not make twice.
std::string fitSummary(const std::vector<FitNote>& notes, const FitResult& fit,
                       const FitOptions& options, const SongPlaces& places,
                       const FitDigest& fitDigest);

// The first line of the table of changes, by which midiprep knows a table
// of its own that it may replace.
inline constexpr std::string_view kChangesTableHeader =
    "time\tbar:beat\ttrack\tchannel\tnote\taction\tms cut\treason\n";

// Every change, a line each in time order after a header line: time,
// bar:beat, track, channel, note (by drum sound on `drumChannels`), action,
// milliseconds cut, reason; tab-separated.
std::string fitChangesTable(const std::vector<FitNote>& notes, const FitResult& fit,
                            const SongPlaces& places, std::uint16_t drumChannels);

}  // namespace notepack::midiprep
