#include "smf_writer.hpp"

#include <algorithm>
#include <utility>

#include "smf.hpp"
#include "vlq.hpp"

namespace notepack::midiprep {
namespace {

// The header chunk and the head of the track chunk.
constexpr std::size_t kHeadBytes = 22;

}  // namespace

Format0Writer::Format0Writer(std::uint16_t division, std::size_t events) {
  // Four bytes a note event, five with a longer delta-time: room for the
  // whole file at once, so that growing it never holds two copies.
  file_.reserve(kHeadBytes + events * 5 + 64 + 8 + kPreparedMarkData.size());
  file_ = {'M',
           'T',
           'h',
           'd',
           0,
           0,
           0,
           6,
           0,
           0,
           0,
           1,
           static_cast<std::uint8_t>(division >> 8),
           static_cast<std::uint8_t>(division & 0xFF),
           'M',
           'T',
           'r',
           'k',
           0,
           0,
           0,
           0};
}

Format0Writer Format0Writer::retimed(std::size_t events) {
  Format0Writer writer(1, events);
  writer.event(0, {kMetaStatus, kMetaTempo, 3}, tempoData(kRetimedTempo));
  return writer;
}

void Format0Writer::event(std::uint64_t time, std::initializer_list<std::uint8_t> bytes,
                          std::span<const std::uint8_t> more) {
  appendVarLength(file_, static_cast<std::uint32_t>(time - last_));
  file_.insert(file_.end(), bytes);
  file_.insert(file_.end(), more.begin(), more.end());
  last_ = time;
}

std::vector<std::uint8_t> Format0Writer::finish(std::uint64_t time) {
  // The end of the track is only a marker: it moves up to the last event
  // rather than stand further away than a delta-time reaches.
  event(std::max(last_, std::min(time, last_ + kLongestDelta)), {kMetaStatus, kMetaEndOfTrack, 0});
  const auto length = static_cast<std::uint32_t>(file_.size() - kHeadBytes);
  for (int i = 0; i < 4; ++i) {
    file_[kHeadBytes - 4 + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(length >> (24 - 8 * i));
  }
  // The mark of a file that midiprep wrote, so that a later run knows it
  // may replace the file.
  file_.insert(file_.end(), kPreparedMarkType.begin(), kPreparedMarkType.end());
  file_.insert(file_.end(), {0, 0, 0, static_cast<std::uint8_t>(kPreparedMarkData.size())});
  file_.insert(file_.end(), kPreparedMarkData.begin(), kPreparedMarkData.end());
  return std::move(file_);
}

}  // namespace notepack::midiprep
