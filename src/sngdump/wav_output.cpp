#include "wav_output.hpp"

#include <sndfile.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace notepack::sngdump {
namespace {

// Frames per block handed from the renderer to the file.
constexpr std::size_t kBlockFrames = 8192;

// Bytes a WAV file may hold besides its samples within the 32-bit RIFF size:
// the header that libsndfile writes, with room to spare.
constexpr std::int64_t kWavHeaderRoom = 4096;

int libraryFormat(SoundFormat format) {
  switch (format) {
    case SoundFormat::Wav:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SoundFormat::Rf64:
      return SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    case SoundFormat::Flac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::Ogg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  }
  return 0;
}

// libsndfile's reason in the form of the tools' other messages: the
// system's words alone, without its "System error : " and closing full stop.
std::string reasonOf(std::string text) {
  for (const std::string_view head : {"System error : ", "Error : "}) {
    if (text.starts_with(head)) {
      text.erase(0, head.size());
      break;
    }
  }
  if (text.ends_with('.')) text.pop_back();
  return text;
}

struct CloseSound {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

std::optional<SoundFormat> formatForName(std::string_view path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".wav") return SoundFormat::Wav;
  if (extension == ".flac") return SoundFormat::Flac;
  if (extension == ".ogg") return SoundFormat::Ogg;
  return std::nullopt;
}

std::string_view knownSoundExtensions() {
  return ".wav, .flac or .ogg";
}

std::string_view fileMarker(SoundFormat format) {
  switch (format) {
    case SoundFormat::Wav:
    case SoundFormat::Rf64:
      return "WAVE";  // after "RIFF" or "RF64" and a size
    case SoundFormat::Flac:
      return "fLaC";
    case SoundFormat::Ogg:
      return "OggS";
  }
  return "";
}

std::string_view kindName(SoundFormat format) {
  switch (format) {
    case SoundFormat::Wav:
    case SoundFormat::Rf64:
      return "a WAV file";
    case SoundFormat::Flac:
      return "a FLAC file";
    case SoundFormat::Ogg:
      return "an Ogg file";
  }
  return "";
}

SoundFormat fittingFormat(SoundFormat asked, std::int64_t frames) {
  constexpr std::int64_t kBytesPerFrame = 2;  // 16-bit mono
  constexpr std::int64_t kWavLimit = std::int64_t{0xFFFFFFFF} - kWavHeaderRoom;
  if (asked == SoundFormat::Wav && frames > kWavLimit / kBytesPerFrame) return SoundFormat::Rf64;
  return asked;
}

std::optional<std::uint64_t> soundFileBytes(SoundFormat format, std::int64_t frames) {
  if (format != SoundFormat::Wav && format != SoundFormat::Rf64) return std::nullopt;
  constexpr std::uint64_t kBytesPerFrame = 2;  // 16-bit mono
  return static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0)) * kBytesPerFrame +
         kWavHeaderRoom;
}

std::optional<std::uint64_t> freeBytes(int fd) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::string byteCount(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

void writeSound(int fd, SoundFormat format, AudioRenderer& renderer) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(renderer.sampleRate());
  info.channels = 1;
  info.format = libraryFormat(format);
  if (!sf_format_check(&info)) {
    throw SoundError{"this libsndfile cannot write that format at " +
                     std::to_string(renderer.sampleRate()) + " Hz"};
  }
  std::unique_ptr<SNDFILE, CloseSound> file(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
  if (!file) throw SoundError{reasonOf(sf_strerror(nullptr))};
  // Samples stay below full scale by design; clipping guards against a
  // rounding step past it turning into a wrapped-around click.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::vector<float> block(kBlockFrames);
  while (const std::size_t frames = renderer.render(block)) {
    const sf_count_t written =
        sf_writef_float(file.get(), block.data(), static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) {
      throw SoundError{reasonOf(sf_strerror(file.get()))};
    }
  }
  // Closing writes the final sizes into the header: its failure loses the file.
  if (const int status = sf_close(file.release()); status != 0) {
    throw SoundError{reasonOf(sf_error_number(status))};
  }
}

}  // namespace notepack::sngdump
