// The other side of no_fsync in bench/startup_parts: a library preloaded in
// the same way that replaces nothing, so that the two timings differ in the
// wait for the disk alone and not in the loading of one more library.
extern "C" int notepackPreloadedNothing() {
  return 0;
}
