/*
 * Fills a message's first placeholder and throws the result.
 */
#include "fatal.hpp"

namespace notepack {

void vbail(std::string_view format, std::string_view value) {
  std::string message(format);
  const std::size_t at = message.find("%s");
  // Without this check, replace at npos would throw std::out_of_range.
  if (at != std::string::npos) message.replace(at, 2, value);
  throw Fatal{std::move(message)};
}

}  // namespace notepack
