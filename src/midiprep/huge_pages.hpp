// Large blocks of memory on huge pages. The fit holds a few lists of
// tens of megabytes, each written once from end to end: on pages of 4 KiB
// the kernel takes a fault for every page (about 30,000 a run on a song
// of a million notes), on pages of 2 MiB one for each 512 of them.
#pragma once

#include <cstddef>

namespace notepack::midiprep {

// Blocks of at least this many bytes are worth advising.
inline constexpr std::size_t kHugeBlock = std::size_t{4} << 20;

// Asks the kernel to back the whole 2 MiB pages inside the block at `block`
// of `bytes` with huge pages as they are first touched; a block smaller
// than kHugeBlock is left as it is. Only advice: where the kernel keeps
// huge pages for no one, or refuses, nothing changes.
void adviseHugePages(void* block, std::size_t bytes);

}  // namespace notepack::midiprep
