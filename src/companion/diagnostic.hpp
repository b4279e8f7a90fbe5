// The messages of a companion tool on its error stream. Each line is headed
// by the tool's name ("midiprep: wrote song.mid: ..."), so that in a game's
// build log a message says which tool wrote it; the name is put in front
// here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace notepack::cli {

class Output;

// `message` as one line of `tool`'s messages: "TOOL: message\n".
std::string diagnosticLine(std::string_view tool, std::string_view message);

// Every line of `lines` headed by the tool's name; a last line without its
// newline is given one.
std::string diagnosticLines(std::string_view tool, std::string_view lines);

// A tool's error stream, which heads every line it is given with the tool's
// name.
class Diagnostics {
 public:
  Diagnostics(std::string_view tool, Output& err) : tool_(tool), err_(err) {}

  // One message, written as one line.
  void say(std::string_view message) const;
  // Several lines at once, each ending in a newline.
  void sayLines(std::string_view lines) const;
  std::string_view tool() const { return tool_; }

 private:
  std::string tool_;
  Output& err_;
};

}  // namespace notepack::cli
