// Sound files of a rendered song: WAV (RF64 when the audio outgrows WAV's
// 32-bit sizes), FLAC or Ogg Vorbis, chosen by the file name. Mono, 16 bits
// for WAV and FLAC. The files are written by libsndfile in the audio module
// (sound_module.hpp), which a run loads only when it writes one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "audio_render.hpp"
#include "sound_module.hpp"

namespace notepack::sngdump {

// The format that a file name's extension asks for, in any case: .wav,
// .flac, .ogg; none for any other name.
std::optional<SoundFormat> formatForName(std::string_view path);

// The extensions formatForName knows, for messages: ".wav, .flac or .ogg".
std::string_view knownSoundExtensions();

// Bytes that every file of the format holds near its start, and the kind of
// file it is ("a WAV file"): an existing file without them is not a sound
// file that an earlier run wrote, and is not to be replaced.
std::string_view fileMarker(SoundFormat format);
std::string_view kindName(SoundFormat format);

// WAV counts its bytes in 32 bits: past 4 GiB of samples the same PCM goes
// into RF64, which counts them in 64. Other formats stay as asked.
SoundFormat fittingFormat(SoundFormat asked, std::int64_t frames);

// The bytes of the whole file where the format tells them before it is
// written (WAV and RF64: a header and the samples); none for the
// compressed formats.
std::optional<std::uint64_t> soundFileBytes(SoundFormat format, std::int64_t frames);

// The bytes that an unprivileged writer may still put on the file system
// of the open file `fd`; none when the system does not tell.
std::optional<std::uint64_t> freeBytes(int fd);

// A size for messages, in the unit that reads best: "512 bytes", "1.5 MB",
// "17.0 GB" (units of 1000).
std::string byteCount(std::uint64_t bytes);

// A sound that could not be written, or an audio module that could not be
// loaded, with the reason.
struct SoundError {
  std::string message;
};

// Where the audio module of the tool in `executableDirectory` is: beside it
// when it is there (a build tree), else where an installation puts it, in
// lib/notepack beside the tools' bin. Never looked for in the working
// directory, on a search path or where the environment says: the module runs
// with the tool's rights.
std::string soundModulePath(const std::filesystem::path& executableDirectory);
// The same for the running program, found through /proc/self/exe; a
// SoundError when the system does not tell where it is.
std::string soundModulePath();

// The audio module, loaded.
class SoundWriter {
 public:
  // Loads the module at `modulePath`; a SoundError, naming the file, when it
  // is missing, no loadable module, or not the module of this version.
  explicit SoundWriter(const std::string& modulePath);
  ~SoundWriter();
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

  // Writes every frame left in `renderer` to `fd`, an open file that stays
  // open, in `format` at the renderer's rate. Throws SoundError when a block
  // or the closing header cannot be written.
  void write(int fd, SoundFormat format, AudioRenderer& renderer) const;

 private:
  void* handle_;
  WriteSoundEntry entry_ = nullptr;
};

}  // namespace notepack::sngdump
