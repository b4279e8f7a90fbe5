// The least that a tool does at start: writes one line into the file named
// last on its command line, and ends. bench/startup_parts builds it twice,
// alike but for libsndfile linked in one of them, so that what loading that
// library costs a start shows by itself.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* file = std::fopen(argv[argc - 1], "w");
  if (file == nullptr) return 1;
  const bool written = std::fputs("probe\n", file) >= 0;
  return std::fclose(file) == 0 && written ? 0 : 1;
}
