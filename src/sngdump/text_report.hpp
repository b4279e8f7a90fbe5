// The report as text: a line per record under a heading, the summary with
// counts and the first few places of each fault, the timing and its verdict.
#pragma once

#include <cstdint>
#include <string>

#include "output.hpp"
#include "song_report.hpp"

namespace notepack::sngdump {

class TextReport : public SongReport {
 public:
  // Without `listRecords`, only the header, the summary and the timing.
  // Notes of `drumChannels` are named by their drum sound.
  TextReport(cli::Output& out, bool listRecords, std::uint16_t drumChannels)
      : out_(out), listRecords_(listRecords), drumChannels_(drumChannels), labels_(drumChannels) {}
  void begin(const std::string& songName, const SongHeader& header) override;
  void record(std::size_t index, const Record& record, bool restToEnd) override;
  void summary(const Analysis& analysis) override;
  void timing(const std::string& source, const TimingComparison& comparison,
              double toleranceMs) override;
  void end() override {}

 private:
  cli::Output& out_;
  bool listRecords_;
  std::uint16_t drumChannels_;
  NoteLabels labels_;
};

// A time in driver units as minutes, seconds and milliseconds: "0:12.576".
std::string clockTime(std::int64_t units);

// One line on the timing: "timing within 1.5 ms", or what is off.
std::string timingVerdict(const std::string& source, const TimingComparison& comparison,
                          double toleranceMs);

// When most note events of the MIDI file are not in the song, the likely
// reason: the file is not the one that notepack converted (the original of
// a prepared file, say). Empty otherwise.
std::string timingHint(const std::string& source, const TimingComparison& comparison);

}  // namespace notepack::sngdump
