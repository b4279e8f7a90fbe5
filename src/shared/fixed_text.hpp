// Numbers with a fixed count of decimals, as printf's "%.Nf" writes them in
// the C locale: rounded to the nearest, ties to even on the exact binary
// value, a minus sign on every negative value (also one that rounds to
// zero). Coordinates of pictures and times of reports are written this way
// by the thousand, so the common case takes a few integer steps, not
// printf's or to_chars' general conversion.
#pragma once

#include <cstddef>

namespace notepack {

// The longest text fixedText writes: a double written out in full has 309
// digits before the point, then a sign, the point and the decimals.
inline constexpr std::size_t kLongestFixedText = 330;

// Writes `value` with `decimals` digits after the point (0 to 6; up to 4
// take the quick way) at `out`,
// which has room for kLongestFixedText characters; returns the end.
char* fixedText(char* out, double value, int decimals);

}  // namespace notepack
