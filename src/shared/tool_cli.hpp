// What the companion tools share at their edges: the failures that end them
// with a message and an exit status, and whole-file reads and writes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace notepack::cli {

inline constexpr int kUsageStatus = 1;  // bad usage
inline constexpr int kFileStatus = 2;   // a file that could not be used

// Ends a tool: `message` without the tool's prefix.
struct Failure {
  std::string message;
  int status = kFileStatus;
};

// The whole file. A file that cannot be read, a directory too, is a Failure
// naming it and the system's reason.
std::string readFile(const std::string& path);

// Creates or replaces the file with `bytes`; a Failure when that fails.
void writeFile(const std::string& path, std::string_view bytes);

// Runs a tool's body and returns its status; a Failure is reported on `err`
// as "TOOL: message", with a pointer to the help after bad usage.
int runTool(std::string_view tool, std::string& err, const std::function<int()>& body);

// A tool's body as the command line calls it: the arguments, then what it
// says on standard output and on the error stream.
using ToolEntry = int (*)(std::span<const std::string> args, std::string& out, std::string& err);

// The whole of a tool's main: runs `entry` on the program's arguments and
// writes what it said. Returns its status, or kFileStatus when standard
// output could not be written.
int runMain(int argc, char** argv, ToolEntry entry);

}  // namespace notepack::cli
