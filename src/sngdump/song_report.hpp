// What every report of a song is told, in order, as the song is read: the
// header, each record, then the summary and the timing. The text and the JSON
// report write each part as it comes, so nothing waits in memory.
#pragma once

#include <cstddef>
#include <string>

#include "song_reader.hpp"
#include "song_records.hpp"
#include "timing_compare.hpp"

namespace notepack::sngdump {

class SongReport {
 public:
  virtual ~SongReport() = default;
  virtual void begin(const std::string& songName, const SongHeader& header) = 0;
  virtual void record(std::size_t index, const Record& record) = 0;
  virtual void summary(const Analysis& analysis) = 0;
  virtual void timing(const std::string& source, const TimingComparison& comparison,
                      double toleranceMs) = 0;
  virtual void end() = 0;
};

}  // namespace notepack::sngdump
