// sngdump: reports what the sound driver will play from a song file.
#include "sngdump.hpp"
#include "tool_cli.hpp"

int main(int argc, char** argv) {
  return notepack::cli::runMain(argc, argv, notepack::sngdump::runSngdump);
}
