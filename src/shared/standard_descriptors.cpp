#include "standard_descriptors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace notepack {

void occupyClosedStandardDescriptors() {
  // One look at all three: poll() marks a closed descriptor POLLNVAL, and
  // with no events asked for and no time to wait it only looks.
  pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (::poll(standard, 3, 0) < 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    if ((standard[fd].revents & POLLNVAL) == 0) continue;
    // open() takes the lowest free number, which is this one, as those below
    // it are open by now. Without /dev/null (a bare chroot) it stays closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace notepack
