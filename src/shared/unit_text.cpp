/*
 * Turns numbers into report text; a count of zero takes the plural.
 */
#include "unit_text.hpp"

#include <cstdio>

namespace notepack {

std::string counted(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string secondsText(double seconds) {
  char text[32];
  // A longer result is cut to 31 characters.
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace notepack
