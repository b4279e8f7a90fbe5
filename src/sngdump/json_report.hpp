// The report as one JSON document, for scripts: the header, the records (a
// line each, written as they come), the summary and the timing, with the
// same numbers as the text report.
#pragma once

#include <cstdint>
#include <string>

#include "output.hpp"
#include "song_report.hpp"

namespace notepack::sngdump {

class JsonReport : public SongReport {
 public:
  // Without `listRecords`, the document has no "records" member. Notes of
  // `drumChannels` are named by their drum sound.
  JsonReport(cli::Output& out, bool listRecords, std::uint16_t drumChannels)
      : out_(out), listRecords_(listRecords), drumChannels_(drumChannels), labels_(drumChannels) {}
  void begin(const std::string& songName, const SongHeader& header) override;
  void record(std::size_t index, const Record& record, bool restToEnd) override;
  void summary(const Analysis& analysis) override;
  void timing(const std::string& source, const TimingComparison& comparison,
              double toleranceMs) override;
  void end() override;

 private:
  // Closes the records' array before the first member after it.
  void closeRecords();

  cli::Output& out_;
  bool listRecords_;
  std::uint16_t drumChannels_;
  NoteLabels labels_;
  bool recordsOpen_ = false;
  bool anyRecord_ = false;
};

}  // namespace notepack::sngdump
