// What every conversion must give, whatever bytes it was handed: the promises
// that the fuzzer checks on each input and the regression tests on each input
// the fuzzer ever found.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "run_control.hpp"

namespace notepack::fuzz {

// The name under which the fuzzer's inputs are converted.
inline constexpr std::string_view kInputName = "FUZZ.MID";

// "" when the run of `input` (converted under kInputName) kept every promise;
// otherwise a description of the first one it broke.
std::string checkRun(std::span<const std::uint8_t> input, const MemoryRun& run);

}  // namespace notepack::fuzz
