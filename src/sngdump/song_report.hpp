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
  // `restToEnd` marks the closing record that holds the rest to the end.
  virtual void record(std::size_t index, const Record& record, bool restToEnd) = 0;
  virtual void summary(const Analysis& analysis) = 0;
  virtual void timing(const std::string& source, const TimingComparison& comparison,
                      double toleranceMs) = 0;
  virtual void end() = 0;
};

// Shows nothing: the report of a run that was asked for a picture or a sound
// and not for the listing.
class SilentReport : public SongReport {
 public:
  void begin(const std::string&, const SongHeader&) override {}
  void record(std::size_t, const Record&, bool) override {}
  void summary(const Analysis&) override {}
  void timing(const std::string&, const TimingComparison&, double) override {}
  void end() override {}
};

}  // namespace notepack::sngdump
