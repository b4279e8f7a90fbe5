// The least a converter can cost, for bench/run: write_floor IN SONG LOG OUT
// reads IN to its end in blocks of the converter's size, then writes the
// bytes of SONG to a new file OUT and those of LOG to standard output. SONG
// and LOG are what the converter wrote for IN, made beforehand, so that this
// run writes the same bytes without working any of them out. They go from
// the file cache to their destination inside the kernel (sendfile), which is
// the copy that a program writing from its own memory makes, with nothing
// read into this process. A measuring aid only; nothing installs it.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

// Reads the file to its end; false when it cannot.
bool readAll(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> block(kReadBlock);
  ssize_t got = 0;
  while ((got = ::read(fd, block.data(), block.size())) > 0) {
  }
  ::close(fd);
  return got == 0;
}

// Sends the whole of the file at `path` to `out`; false when it cannot.
bool sendAll(const char* path, int out) {
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat status {};
  bool ok = ::fstat(in, &status) == 0;
  off_t offset = 0;
  while (ok && offset < status.st_size) {
    const ssize_t sent =
        ::sendfile(out, in, &offset, static_cast<std::size_t>(status.st_size - offset));
    ok = sent > 0;
  }
  ::close(in);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: write_floor IN SONG LOG OUT\n");
    return 2;
  }
  if (!readAll(argv[1])) {
    std::fprintf(stderr, "write_floor: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0 || !sendAll(argv[2], out) || ::close(out) != 0 || !sendAll(argv[3], 1)) {
    std::fprintf(stderr, "write_floor: cannot write the copies: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
