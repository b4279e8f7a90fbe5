// The fuzzer's seed inputs: valid tracks with every kind of event, and files
// broken in the header, in the track and by cuts. make_corpus writes them out;
// the regression tests run each of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "midi_build.hpp"
#include "smf.hpp"

namespace notepack::fuzz {

// Builds the list afresh on each call, as pairs of a name and the file's bytes. The names serve as
// file names and as labels in test messages, so they must stay distinct.
inline std::vector<std::pair<std::string, testing::Bytes>> seedInputs() {
  using namespace testing;  // the builders

  const Bytes everyEvent =
      smf0(96, {meta(0, kMetaTrackName, text("Theme")), meta(0, kMetaTimeSignature, {4, 2, 24, 8}),
                meta(0, kMetaSmpteOffset, {1, 2, 3, 4, 5}), tempo(0, 500000),
                meta(0, kMetaText, text("text")), noteOn(0, 60), event(10, {0xD0, 0x40}),
                event(5, {0xB0, 0x07, 0x64}), event(0, {0xC0, 0x05}), event(0, {0xE0, 0x00, 0x40}),
                noteOff(96, 60), noteOn(0, 64, 0), event(0, {0xF0, 0x03, 0x43, 0x12, 0x00}),
                tempo(48, 600000), noteOff(48, 64), endOfTrack()});
  const Bytes chord =
      smf0(480, {noteOn(0, 60), noteOn(0, 64), noteOn(0, 67), noteOn(0, 70), noteOn(0, 72),
                 noteOn(0, 76), noteOn(0, 79), noteOff(1920, 60), noteOff(0, 64), noteOff(0, 67),
                 noteOff(0, 70), noteOff(0, 72), noteOff(0, 76), noteOff(0, 79), endOfTrack()});
  const Bytes eight =
      smf0(96, {noteOn(0, 60), noteOn(0, 61), noteOn(0, 62), noteOn(0, 63), noteOn(0, 64),
                noteOn(0, 65), noteOn(0, 66), noteOn(0, 67), endOfTrack()});
  // With one tick a quarter and 3000 microseconds a quarter, a tick lasts 3 ms. The two delays lie
  // on either side of 2^15: 32767 and 32768 ticks.
  const Bytes longDelay =
      smf0(1, {tempo(0, 3000), noteOn(32767, 60), noteOff(32768, 60), endOfTrack()});
  // A length of 300 does not fit in one 7-bit group, so it is stored as the two bytes 0x82 0x2C.
  const Bytes longMeta =
      smf0(96, {meta(0, kMetaTrackName, Bytes(300, 'n')), noteOn(0, 1), endOfTrack()});
  // Sixteen rests of the longest four-byte delta-time: 16 ticks short of 2^32.
  Bytes rests;
  // 16 times 0x0FFFFFFF is 4294967280. The note-off that follows after 16 ticks brings the sum to
  // exactly 2^32, which a 32-bit counter would hold as 0.
  for (int i = 0; i < 16; ++i) {
    const Bytes rest = meta(0x0FFFFFFF, kMetaText, {});
    rests.insert(rests.end(), rest.begin(), rest.end());
  }
  const Bytes longRests = smf0(96, {noteOn(0, 60), rests, noteOff(16, 60), endOfTrack()});
  // The same 2^32 ticks, but with 65535 counted as ticks to a quarter of 1000 microseconds they
  // last only about 65.5 seconds, against more than 22 million seconds in the seed before.
  const Bytes slowRests =
      smf0(65535, {tempo(0, 1000), noteOn(0, 60), rests, noteOff(16, 60), endOfTrack()});
  // Several entries contradict themselves on purpose: "two_tracks" announces two tracks and holds
  // one, "long_header" declares 8 header bytes and supplies the two extra, and "short_meta" has a
  // tempo without data. The delta of "six_byte_delta" is 2^35, whose low 32 bits are all zero.
  std::vector<std::pair<std::string, Bytes>> out = {
      {"every_event", everyEvent},
      {"chord", chord},
      {"eight_notes", eight},
      {"long_delay", longDelay},
      {"long_meta", longMeta},
      {"long_rests", longRests},
      {"slow_rests", slowRests},
      {"short_meta", smf0(96, {meta(0, kMetaTempo, {}), meta(0, kMetaSmpteOffset, {9}),
                               noteOn(0, 60), endOfTrack()})},
      {"division_0", smf0(0, {noteOn(4, 60), endOfTrack()})},
      {"format_1", join({header(1, 1, 96), track(endOfTrack())})},
      {"two_tracks", join({header(0, 2, 96), track(endOfTrack())})},
      {"long_header", join({header(0, 1, 96, 8), {0, 0}, track(endOfTrack())})},
      {"no_end", smf0(96, {noteOn(0, 60), noteOff(96, 60)})},
      {"huge_delta", smf0(96, {noteOn(0xFFFFFFFF, 60), endOfTrack()})},
      {"six_byte_delta",
       join({header(0, 1, 96),
             track(join({{0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}, endOfTrack()}))})},
      {"empty", {}},
  };
  // The cuts fall after the header's four-letter tag, one byte before the header's end, inside the
  // track's own header, and one letter short of the end of the name "Theme".
  for (std::size_t cut : {4u, 13u, 20u, 30u}) {
    out.push_back(
        {"cut_" + std::to_string(cut), Bytes(everyEvent.begin(), everyEvent.begin() + cut)});
  }
  return out;
}

}  // namespace notepack::fuzz
