// The program's allocation: the library's, but with the large blocks
// advised onto huge pages (see huge_pages.hpp). Linked into the midiprep
// program alone, so that the tests and the other tools allocate as usual.
#include <cstdlib>
#include <new>

#include "huge_pages.hpp"

void* operator new(std::size_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  notepack::midiprep::adviseHugePages(block, bytes);
  return block;
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
