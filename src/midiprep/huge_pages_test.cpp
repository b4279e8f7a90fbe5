#include "huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace notepack::midiprep {
namespace {

// The kernel's setting for huge pages, such as "always [madvise] never".
std::string hugePageMode() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  std::getline(in, mode);
  return mode;
}

// Whether the mapping of this process that holds `address` may take huge
// pages, as /proc/self/smaps says of it: -1 where no mapping holds it.
int hugePagesAllowedAt(std::uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= address && address < to;
    } else if (inside && line.rfind("THPeligible:", 0) == 0) {
      return std::stoi(line.substr(12));
    }
  }
  return -1;
}

TEST(AdviseHugePages, MarksTheWholeHugePagesOfALargeBlockAndLeavesASmallOne) {
  if (hugePageMode().find("[madvise]") == std::string::npos)
    GTEST_SKIP() << "huge pages are not given on advice here: " << hugePageMode();
  constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;
  const struct {
    const char* name;
    std::size_t bytes;
    int allowed;  // after the advice
  } cases[] = {
      {"a block of kHugeBlock bytes", kHugeBlock, 1},
      {"a block of 24 MiB", std::size_t{24} << 20, 1},
      {"a block just under kHugeBlock", kHugeBlock - 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<void, decltype(&std::free)> block(std::malloc(c.bytes), &std::free);
    ASSERT_NE(block, nullptr);
    // A whole huge page inside the block, which it always holds.
    const std::uintptr_t inside =
        (reinterpret_cast<std::uintptr_t>(block.get()) + kPage - 1) & ~(kPage - 1);
    ASSERT_EQ(hugePagesAllowedAt(inside), 0);
    adviseHugePages(block.get(), c.bytes);
    EXPECT_EQ(hugePagesAllowedAt(inside), c.allowed);
  }
  adviseHugePages(nullptr, kHugeBlock);  // nothing to advise, and no fault
}

}  // namespace
}  // namespace notepack::midiprep
