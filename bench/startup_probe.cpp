// The least that a tool does at start: writes one line into the file named
// last on its command line, and ends. bench/startup_parts builds it three
// times, linked as the tools are: as it is, with libsndfile linked in, and
// with the C++ streams of <iostream> (which CLI11's headers bring into every
// file that reads a command line), so that what each costs a start shows
// by itself.
#include <cstdio>
#ifdef NOTEPACK_PROBE_STREAMS
#include <iostream>
#endif

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* file = std::fopen(argv[argc - 1], "w");
  if (file == nullptr) return 1;
  const bool written = std::fputs("probe\n", file) >= 0;
  return std::fclose(file) == 0 && written ? 0 : 1;
}
