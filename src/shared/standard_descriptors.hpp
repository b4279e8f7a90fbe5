// The three standard descriptors, made sure of before a tool opens anything.
// A program started with one of them closed would give that number to the
// first file it opens, and its report or messages would then be written into
// that file (a picture, a sound file, the song) instead of failing.
#pragma once

namespace notepack {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, in the
// direction its stream is not used in: write-only for standard input,
// read-only for standard output and standard error. Every use of such a
// stream then fails with EBADF, as it would have on the closed descriptor,
// so a report that cannot be shown is a failed write as on any other stream,
// and no file the tool opens can take the number. Call it first in main.
void occupyClosedStandardDescriptors();

}  // namespace notepack
