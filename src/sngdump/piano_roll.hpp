// A piano-roll picture of a song as a self-contained SVG: time across in
// seconds, pitch up with note names, one colour per channel.
#pragma once

#include <string>
#include <string_view>

#include "song_records.hpp"

namespace notepack::sngdump {

std::string pianoRollSvg(const Analysis& analysis, std::string_view title);

}  // namespace notepack::sngdump
