// Preloaded into a tool (LD_PRELOAD) by bench/startup_parts: fsync returns
// at once, so that a run can be timed without its wait for the disk. A
// measuring aid only; nothing installs or links it.
extern "C" int fsync(int) {
  return 0;
}
