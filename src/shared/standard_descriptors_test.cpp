#include "standard_descriptors.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace notepack {
namespace {

// What a child process found after closing `closed` and making sure of the
// descriptors: a bit for each check that failed, so the parent sees which.
int childFindings(const std::set<int>& closed) {
  for (const int fd : closed) ::close(fd);
  occupyClosedStandardDescriptors();
  int failures = 0;
  char byte = 'x';
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) failures |= 1;
    if (!closed.contains(fd)) continue;
    // A use of the stream fails as on the closed descriptor.
    errno = 0;
    const bool failed = fd == 0 ? ::read(fd, &byte, 1) == -1 : ::write(fd, &byte, 1) == -1;
    if (!failed || errno != EBADF) failures |= 2;
  }
  // The next file opened gets a number past the standard three.
  const int next = ::open("/dev/null", O_RDONLY);
  if (next <= 2) failures |= 4;
  return failures;
}

TEST(StandardDescriptors, ClosedOnesAreTakenAndRefuseTheirUse) {
  const std::set<std::set<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::set<int>& closed : cases) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(childFindings(closed));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "closed: " << ::testing::PrintToString(closed);
  }
}

// An open descriptor is left as it was: standard output still takes text.
TEST(StandardDescriptors, OpenOnesAreLeftAlone) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(ends[1], 1);
    ::close(ends[0]);
    ::close(ends[1]);
    occupyClosedStandardDescriptors();
    ::_exit(::write(1, "ok", 2) == 2 ? 0 : 1);
  }
  ::close(ends[1]);
  char got[3] = {};
  EXPECT_EQ(::read(ends[0], got, 2), 2);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_STREQ(got, "ok");
}

}  // namespace
}  // namespace notepack
