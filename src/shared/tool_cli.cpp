/*
 * Carries a tool from its arguments to its exit status, with file errors travelling as a thrown
 * Failure. runTool turns a Failure into text and a status; runMain catches nothing, so an entry
 * does its throwing work inside runTool. Output gathers in strings, written after the entry
 * returns.
 */
#include "tool_cli.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace notepack::cli {
namespace {

// Streams need not set errno, so 0 is reported as EIO, not as success.
[[noreturn]] void fail(const char* what, const std::string& path, int error) {
  throw Failure{std::string(what) + path + ": " + std::strerror(error != 0 ? error : EIO),
                kFileStatus};
}

}  // namespace

std::string readFile(const std::string& path) {
  std::error_code ec;
  // Opening a directory for reading can succeed, so it is refused beforehand; a missing path fails
  // at the open.
  if (std::filesystem::is_directory(path, ec)) fail("cannot read ", path, EISDIR);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read ", path, errno);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read ", path, errno);
  return bytes;
}

void writeFile(const std::string& path, std::string_view bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a full disk may show only here.
  out.close();
  if (!out) fail("cannot write ", path, errno);
}

int runTool(std::string_view tool, std::string& err, const std::function<int()>& body) {
  try {
    return body();
  } catch (const Failure& failure) {
    err += std::string(tool) + ": " + failure.message + "\n";
    if (failure.status == kUsageStatus) {
      err += "Try '" + std::string(tool) + " --help' for more information.\n";
    }
    return failure.status;
  }
}

int runMain(int argc, char** argv, ToolEntry entry) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  const int status = entry(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return std::fflush(stdout) == 0 ? status : kFileStatus;
}

}  // namespace notepack::cli
