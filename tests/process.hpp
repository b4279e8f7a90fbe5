// Runs a program in a directory with its outputs captured, for end-to-end
// tests of the built binaries.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace notepack::testing {

struct ProcessResult {
  int status = -1;  // the exit status, or -1 if the program did not exit
  std::string out;
  std::string err;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory under the system's temp directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("notepack-test-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The names of everything in `dir`, so that a test sees what a run left
// there and that nothing else was made.
inline std::set<std::string> namesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every name in `dir` with its bytes, or "-> TARGET" for a symbolic link, so
// that a test sees that a run changed no file it was not asked to write.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    files[name] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                     : readFile(entry.path());
  }
  return files;
}

// The argument vector that execv takes for `program` with `args`; it points
// into both, which must outlive it.
inline std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The standard streams of a run where they differ from runProcess's: some
// descriptors closed, standard output a given file or a pipe without reader.
struct Streams {
  std::set<int> closed;           // of 0, 1 and 2, closed before the program starts
  std::string in;                 // a file for standard input, in place of /dev/null
  std::string out;                // a file for standard output (/dev/full), not captured
  bool outToClosedPipe = false;   // standard output a pipe whose reader is gone
  bool ignorePipeSignal = false;  // SIGPIPE ignored: a write to that pipe fails with EPIPE
};

// Runs `program` with `args` in `dir`, standard input empty (or as
// `streams` says), and waits.
inline ProcessResult runProcessWith(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& dir, const Streams& streams) {
  // Captured beside the directory, so that it holds only what the program made.
  const std::filesystem::path outPath = dir.parent_path() / (dir.filename().string() + ".stdout");
  const std::filesystem::path errPath = dir.parent_path() / (dir.filename().string() + ".stderr");
  int pipeEnds[2] = {-1, -1};
  if (streams.outToClosedPipe && ::pipe(pipeEnds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv = argvOf(program, args);
    const int in = ::open(streams.in.empty() ? "/dev/null" : streams.in.c_str(), O_RDONLY);
    const int out = streams.outToClosedPipe ? pipeEnds[1]
                    : streams.out.empty()
                        ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : ::open(streams.out.c_str(), O_WRONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    if (streams.outToClosedPipe) ::close(pipeEnds[0]);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const int fd : {in, out, err}) ::close(fd);
    for (const int fd : streams.closed) ::close(fd);
    ::signal(SIGPIPE, streams.ignorePipeSignal ? SIG_IGN : SIG_DFL);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (streams.outToClosedPipe) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
  }
  ProcessResult result;
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  }
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return result;
}

// Runs `body` in a child process as a user who is not root (nobody, when
// the test runs as root, for root may write every file), a member of
// `groups` besides its own, and returns what it returned (0 to 254), or -1
// when the child cannot become that user.
inline int asAnotherUser(const std::function<int()>& body, std::vector<gid_t> groups = {}) {
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0 && !groups.empty()) ::_exit(255);
    if (::geteuid() == 0 && (::setgroups(groups.size(), groups.data()) != 0 ||
                             ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(255);
    }
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// Runs `program` with `args` in `dir`, standard input empty, and waits.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& dir) {
  return runProcessWith(program, args, dir, Streams{});
}

// True when `name` is a command on the PATH.
inline bool haveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace notepack::testing
