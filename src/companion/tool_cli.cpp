#include "tool_cli.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "byte_input.hpp"
#include "diagnostic.hpp"
#include "ending_signals.hpp"
#include "file_replacement.hpp"
#include "output.hpp"
#include "standard_descriptors.hpp"

namespace notepack::cli {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
  throw Failure{std::string(what) + path + ": " + std::strerror(error != 0 ? error : EIO),
                kFileStatus};
}

}  // namespace

std::string readFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) fail("cannot read ", path, EISDIR);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read ", path, errno);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read ", path, errno);
  return bytes;
}

void openInput(InStream& in, const std::string& path) {
  if (const int error = in.open(path); error != 0) fail("cannot read ", path, error);
}

void openStandardInput(InStream& in) {
  // A descriptor that a closed standard input left is open for writing only
  // (standard_descriptors.hpp); opened again by name it would read as empty.
  const int mode = ::fcntl(STDIN_FILENO, F_GETFL);
  if (mode == -1) fail("cannot read ", "standard input", errno);
  if ((mode & O_ACCMODE) == O_WRONLY) fail("cannot read ", "standard input", EBADF);
  if (const int error = in.open("/dev/stdin"); error != 0) {
    fail("cannot read ", "standard input", error);
  }
}

int runTool(std::string_view tool, Output& out, Output& err, const std::function<int()>& body) {
  try {
    try {
      const int status = body();
      out.flush();
      return status;
    } catch (const std::bad_alloc&) {
      // An input too large for memory is a file that cannot be used, not a
      // crash; the memory held for it is free again by now.
      throw Failure{"out of memory", kFileStatus};
    }
  } catch (const Failure& failure) {
    // What the tool wrote before it failed goes out first, so that a listing
    // stops where the fault is; if that fails too, the first failure stands.
    try {
      out.flush();
    } catch (const Failure&) {
    }
    try {
      err << diagnosticLine(tool, failure.message);
      if (failure.status == kUsageStatus) {
        err << "Try '" << std::string(tool) << " --help' for more information.\n";
      }
    } catch (const Failure&) {
      // An error stream that fails cannot tell of it; the status still does.
    }
    return failure.status;
  }
}

int runMain(int argc, char** argv, ToolEntry entry) {
  occupyClosedStandardDescriptors();
  notepack::keepFileSizeLimitAsError();
  notepack::keepCleanupHandlersToExit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  Output out(stdout, "standard output");
  Output err(stderr, "standard error");
  const int status = entry(args, out, err);
  try {
    err.flush();
  } catch (const Failure&) {
    // A message that cannot be shown changes nothing about the run's status.
  }
  return status;
}

int runCaptured(ToolEntry entry, std::span<const std::string> args, std::string& out,
                std::string& err) {
  Output outText(&out);
  Output errText(&err);
  return entry(args, outText, errText);
}

}  // namespace notepack::cli
