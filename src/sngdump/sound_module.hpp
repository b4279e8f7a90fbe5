// What sngdump and its audio module (notepack-audio.so, the one part of the
// tool that links libsndfile) agree on. The module is loaded only by runs
// that write a sound, so that every other run starts without mapping and
// relocating libsndfile and the seven codec libraries it needs. Only plain
// data and C functions cross between the two: each side keeps its own C++
// runtime, and neither sees the other's objects or exceptions.
#pragma once

#include <cstddef>

namespace notepack::sngdump {

enum class SoundFormat { Wav, Rf64, Flac, Ogg };

// The frames to be written, pulled a block at a time: `render` fills the
// front of `block` and returns how many it filled, fewer than `capacity`
// only at the end of the song (0 once it is over). It must not throw: it
// ends the song early instead, and its caller tells why.
struct SoundSource {
  void* context;
  std::size_t (*render)(void* context, float* block, std::size_t capacity);
};

// The longest reason the module gives, its closing null included.
inline constexpr std::size_t kSoundReasonSize = 512;

// Writes every frame of `source` to `fd`, mono at `rate` frames a second, in
// `format`. Returns true, or false with the reason (in the tools' words: no
// "Error :" of the library's and no closing full stop) in `reason`.
using WriteSoundEntry = bool (*)(int fd, SoundFormat format, unsigned rate,
                                 const SoundSource* source, char* reason);

// The name under which the module exports its WriteSoundEntry. The number
// changes whenever the entry's meaning does, so that a module left over from
// another version is refused rather than called wrongly.
inline constexpr const char* kWriteSoundSymbol = "notepack_write_sound_v1";

}  // namespace notepack::sngdump
