// What the companion tools share at their edges: the failures that end them
// with a message and an exit status, whole-file reads, and the main that
// connects a tool's body to the process's streams.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace notepack::cli {

class Output;
}  // namespace notepack::cli

namespace notepack {
class InStream;
}  // namespace notepack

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

// Opens the file to be read as a stream, so that what cannot be read is
// refused before the rest is read; a Failure as readFile's when it cannot.
void openInput(InStream& in, const std::string& path);

// Opens standard input as a stream; a Failure naming "standard input" when
// it cannot be read (closed, or open for writing only).
void openStandardInput(InStream& in);

// Runs a tool's body, then flushes `out`, and returns the status; a Failure
// (from the body or from the flush) is reported on `err` as
// "TOOL: message", with a pointer to the help after bad usage. Running out of
// memory is the Failure "out of memory" with kFileStatus.
int runTool(std::string_view tool, Output& out, Output& err, const std::function<int()>& body);

// A tool's body as the command line calls it: the arguments (without the
// program name), then where it writes its report and its messages.
using ToolEntry = int (*)(std::span<const std::string> args, Output& out, Output& err);

// The whole of a tool's main: makes sure of the standard descriptors
// (standard_descriptors.hpp), then runs `entry` on the program's arguments
// with standard output and standard error. Returns its status.
int runMain(int argc, char** argv, ToolEntry entry);

// Runs `entry` with both streams captured in strings, for tests and fuzzers.
int runCaptured(ToolEntry entry, std::span<const std::string> args, std::string& out,
                std::string& err);

}  // namespace notepack::cli
