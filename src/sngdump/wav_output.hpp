// Sound files of a rendered song, written through libsndfile: WAV (RF64
// when the audio outgrows WAV's 32-bit sizes), FLAC or Ogg Vorbis, chosen by
// the file name. Mono, 16 bits for WAV and FLAC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio_render.hpp"

namespace notepack::sngdump {

enum class SoundFormat { Wav, Rf64, Flac, Ogg };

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

// A file that libsndfile could not write, with its reason.
struct SoundError {
  std::string message;
};

// Writes every frame left in `renderer` to `fd`, an open file that can be
// sought in and stays open, in `format` at the renderer's rate. Throws
// SoundError when a block or the closing header cannot be written.
void writeSound(int fd, SoundFormat format, AudioRenderer& renderer);

}  // namespace notepack::sngdump
