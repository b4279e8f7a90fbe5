/*
 * Compares the JSON report with its expected text byte for byte, then parses some of the results
 * to show that a JSON reader accepts them. Most tests run the shared small song, or an empty one,
 * through `reportText`; two drive the report by hand to reach large numbers and a name that is not
 * UTF-8. Because the text is compared whole, a change in member order, spacing or line breaks
 * fails here even where the JSON means the same.
 */
#include "json_report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "output.hpp"
#include "small_song.hpp"

namespace notepack::sngdump {
namespace {

using namespace notepack::testing;  // the small song

TEST(JsonReport, WritesTheRecordsALineEachThenTheSummaryAndTheTiming) {
  const TimingComparison timing = smallSongTiming();
  const std::string text = reportText<JsonReport>(true, smallSong(), &timing);
  EXPECT_EQ(text,
            R"json({"song": "TUNE.SNG", "convertedFrom": "TUNE.MID", "label": "song_TUNE",
"records": [
{"record":1,"units":0,"ms":0,"delay":0,"event":"note-on","channel":0,"note":60,"name":"C4"},
{"record":2,"units":0,"ms":0,"delay":0,"event":"note-on","channel":9,"note":36,"name":"Bass Drum 1 (36)"},
{"record":3,"units":166,"ms":498,"delay":166,"event":"note-off","channel":0,"note":60,"name":"C4"},
{"record":4,"units":176,"ms":528,"delay":10,"event":"note-off","channel":0,"note":64,"name":"E4"},
{"record":5,"units":176,"ms":528,"delay":0,"event":"note-off","channel":9,"note":36,"name":"Bass Drum 1 (36)"},
{"record":6,"units":1176,"ms":3528,"delay":1000,"event":"note-off","channel":0,"note":0,"name":"C-1","restToEnd":true}
],
"summary": {"crowds":{"count":0,"first":[]},"length":{"ms":3528,"units":1176},"neverReleased":{"count":0,"first":[]},"noteOnsPerChannel":{"0":1,"9":1},"peak":2,"peakAt":{"ms":0,"record":2,"units":0},"records":6,"restToEnd":{"ms":3000,"record":6,"units":1000},"strayNoteOffs":{"count":1,"first":[{"channel":0,"ms":528,"name":"E4","note":64,"record":4,"units":176}]}},
"timing": {"compared":4,"division":96,"end":{"differenceMs":-2.0,"midiMs":3530.0,"songMs":3528,"songUnits":1176},"eventsNotInSong":0,"firstWithoutEvent":{"channel":0,"event":"note-off","ms":528,"name":"E4","note":64,"record":4,"units":176},"largest":{"channel":0,"differenceMs":-2.0,"event":"note-off","midiMs":500.0,"ms":498,"name":"C4","note":60,"record":3,"units":166},"meanMs":-0.5,"recordsWithoutEvent":1,"source":"TUNE.MID","toleranceMs":1.5,"within":false}}
)json");
  // A document that a JSON reader takes whole, with the same figures.
  const nlohmann::json document = nlohmann::json::parse(text);
  EXPECT_EQ(document["records"].size(), 6u);
  // A plain count in the summary, unlike the array of the same name at the top level.
  EXPECT_EQ(document["summary"]["records"], 6);
}

// At 3 ms a unit, 999999999 units make 2999999997 ms, too much for a signed 32-bit number, and
// 12345678901 units do not fit in 32 bits at all. Note 200 checks names beyond the MIDI range: it
// is "G#15" on a melodic channel, as 200 = 16 * 12 + 8 and octaves start at -1, but "drum 200" on
// a drum channel.
TEST(JsonReport, RecordsWithLargeNumbersAndEveryKindOfName) {
  std::string text;
  cli::Output out(&text);
  JsonReport r(out, true, kWideDrums);
  r.begin("T.SNG", kSmallSongHeader);
  for (const WideRecord& w : kWideRecords) r.record(w.index, w.record, false);
  // Index 7 follows far larger ones and still comes out as record 8: the report writes the index
  // it is given and does not count or check the order.
  r.record(7, {5, 0x80, 0, 7, 0}, true);
  r.end();
  EXPECT_EQ(text,
            R"json({"song": "T.SNG", "convertedFrom": "TUNE.MID", "label": "song_TUNE",
"records": [
{"record":1,"units":0,"ms":0,"delay":0,"event":"note-on","channel":0,"note":36,"name":"C2"},
{"record":2,"units":0,"ms":0,"delay":0,"event":"note-on","channel":9,"note":36,"name":"Bass Drum 1 (36)"},
{"record":3,"units":0,"ms":0,"delay":0,"event":"note-on","channel":15,"note":35,"name":"Acoustic Bass Drum (35)"},
{"record":100000000,"units":999999999,"ms":2999999997,"delay":0,"event":"note-off","channel":0,"note":200,"name":"G#15"},
{"record":123456789,"units":12345678901,"ms":37037036703,"delay":32767,"event":"note-on","channel":15,"note":200,"name":"drum 200"},
{"record":123456790,"units":12345678901,"ms":37037036703,"delay":0,"event":"note-off","channel":0,"note":36,"name":"C2"},
{"record":123456791,"units":12345678901,"ms":37037036703,"delay":0,"event":"note-off","channel":9,"note":36,"name":"Bass Drum 1 (36)"},
{"record":8,"units":7,"ms":21,"delay":5,"event":"note-off","channel":0,"note":0,"name":"C-1","restToEnd":true}
]}
)json");
  // The fifth line, read back to show that the large value survives parsing without loss.
  EXPECT_EQ(nlohmann::json::parse(text)["records"][4]["units"], 12345678901);
}

TEST(JsonReport, WithoutTheListingOrTheTimingHasNeitherMember) {
  // Without records, `peakAt` and `restToEnd` are missing too, while the lists of faults stay as
  // empty arrays with a count of 0.
  EXPECT_EQ(reportText<JsonReport>(false, {}, nullptr),
            R"json({"song": "TUNE.SNG", "convertedFrom": "TUNE.MID", "label": "song_TUNE",
"summary": {"crowds":{"count":0,"first":[]},"length":{"ms":0,"units":0},"neverReleased":{"count":0,"first":[]},"noteOnsPerChannel":{},"peak":0,"records":0,"strayNoteOffs":{"count":0,"first":[]}}}
)json");
  // An empty listing is an empty array.
  EXPECT_EQ(nlohmann::json::parse(reportText<JsonReport>(true, {}, nullptr))["records"],
            nlohmann::json::array());
}

// The byte 0xFF never occurs in UTF-8, so it becomes the three bytes EF BF BD, which encode
// U+FFFD. The quote after it must still be escaped, which shows that replacing and escaping work
// together.
TEST(JsonReport, ANameThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  std::string text;
  cli::Output out(&text);
  JsonReport r(out, false, kDefaultDrumChannels);
  r.begin("SO\xff\"NG.SNG", kSmallSongHeader);
  r.end();
  out.flush();
  // The name holds no comma, so the text up to the first one is exactly the first member.
  EXPECT_EQ(text.substr(0, text.find(',')), "{\"song\": \"SO\xef\xbf\xbd\\\"NG.SNG\"");
  // Parsing removes the escape but keeps the replacement character; the original byte cannot be
  // recovered.
  EXPECT_EQ(nlohmann::json::parse(text)["song"], "SO\xef\xbf\xbd\"NG.SNG");
}

}  // namespace
}  // namespace notepack::sngdump
