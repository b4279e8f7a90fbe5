// A loadable module that is not the audio module of this version: it exports
// an entry of another name, as a module left over from an older build would.
extern "C" [[gnu::visibility("default")]] int notepack_write_sound_v0() {
  return 0;
}
