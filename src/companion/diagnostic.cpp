#include "diagnostic.hpp"

#include "output.hpp"

namespace notepack::cli {

std::string diagnosticLine(std::string_view tool, std::string_view message) {
  std::string line;
  line.reserve(tool.size() + 2 + message.size() + 1);
  line.append(tool).append(": ").append(message).push_back('\n');
  return line;
}

std::string diagnosticLines(std::string_view tool, std::string_view lines) {
  std::string text;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    text += diagnosticLine(tool, lines.substr(0, end));
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
  return text;
}

// Each message goes out in one write, so that a line is never split by what
// another stream writes between its parts.
void Diagnostics::say(std::string_view message) const {
  err_ << diagnosticLine(tool_, message);
}

void Diagnostics::sayLines(std::string_view lines) const {
  err_ << diagnosticLines(tool_, lines);
}

}  // namespace notepack::cli
