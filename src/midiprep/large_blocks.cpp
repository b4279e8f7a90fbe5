// The program's allocation: the library's, but with the large blocks
// advised onto huge pages (see huge_pages.hpp). Linked into the midiprep
// program alone, so that the tests and the other tools allocate as usual.
// Every form of new and delete that does not ask for an alignment is
// replaced, so that a block is always freed by the allocator that made it,
// whichever form the library calls (a sort's buffer is made by the form
// that returns null and freed by the plain delete).
#include <cstdlib>
#include <new>

#include "huge_pages.hpp"

namespace {

void* allocate(std::size_t bytes) noexcept {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  notepack::midiprep::adviseHugePages(block, bytes);
  return block;
}

}  // namespace

void* operator new(std::size_t bytes) {
  void* block = allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](std::size_t bytes) {
  return operator new(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes);
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete[](void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
