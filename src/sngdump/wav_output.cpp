#include "wav_output.hpp"

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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

// The output as libsndfile's virtual I/O reaches it: the descriptor, and the
// first error of the system on it. libsndfile's own texts lose that error
// in its compressed formats ("problem with initialization of the flac
// decoder" for a full disk) and can name none at all.
struct Sink {
  int fd = -1;
  int error = 0;

  void fail() {
    if (error == 0) error = errno != 0 ? errno : EIO;
  }
};

Sink& sinkOf(void* user) {
  return *static_cast<Sink*>(user);
}

sf_count_t sinkLength(void* user) {
  struct stat st {};
  if (::fstat(sinkOf(user).fd, &st) != 0) return -1;
  return st.st_size;
}

sf_count_t sinkSeek(sf_count_t offset, int whence, void* user) {
  Sink& sink = sinkOf(user);
  const off_t at = ::lseek(sink.fd, offset, whence);
  if (at < 0) sink.fail();
  return at;
}

sf_count_t sinkRead(void* data, sf_count_t count, void* user) {
  Sink& sink = sinkOf(user);
  ssize_t got;
  do {
    got = ::read(sink.fd, data, static_cast<std::size_t>(count));
  } while (got < 0 && errno == EINTR);
  if (got < 0) sink.fail();
  return got < 0 ? 0 : got;
}

// Once a write has failed, the rest is taken as written and dropped: the
// error is kept for the message, and the run stops after the block. Told of
// a short write while it opens an Ogg file, libsndfile returns no handle
// and leaks the encoder it had made.
sf_count_t sinkWrite(const void* data, sf_count_t count, void* user) {
  Sink& sink = sinkOf(user);
  const char* bytes = static_cast<const char*>(data);
  sf_count_t done = 0;
  while (done < count && sink.error == 0) {
    const ssize_t put = ::write(sink.fd, bytes + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      sink.fail();
      break;
    }
    done += put;
  }
  return count;
}

sf_count_t sinkTell(void* user) {
  return ::lseek(sinkOf(user).fd, 0, SEEK_CUR);
}

// A failure of libsndfile in the tool's words: the system's error when
// there was one, else the library's text where it names a reason. The text
// is asked for only then: for some errors of its own the library prints a
// complaint on standard output while it looks the text up.
SoundError soundError(const Sink& sink, const std::function<const char*()>& libraryText) {
  if (sink.error != 0) return SoundError{std::strerror(sink.error)};
  const char* said = libraryText ? libraryText() : nullptr;
  const std::string text = said != nullptr ? reasonOf(said) : "";
  if (text.empty() || text.starts_with("No error defined") || text.starts_with("Not a valid")) {
    return SoundError{"the sound library failed without a reason"};
  }
  return SoundError{text};
}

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
  // A file that can be sought in goes through the sink, which keeps the
  // system's error; a pipe, which libsndfile writes in a way of its own,
  // goes to libsndfile as it is.
  Sink sink{fd};
  SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
  const bool seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
  std::unique_ptr<SNDFILE, CloseSound> file(seekable ? sf_open_virtual(&io, SFM_WRITE, &info, &sink)
                                                     : sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
  if (!file) throw soundError(sink, [] { return sf_strerror(nullptr); });
  // Samples stay below full scale by design; clipping guards against a
  // rounding step past it turning into a wrapped-around click.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::vector<float> block(kBlockFrames);
  while (const std::size_t frames = renderer.render(block)) {
    const sf_count_t written =
        sf_writef_float(file.get(), block.data(), static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames) || sink.error != 0) {
      throw soundError(sink, [&] { return sf_strerror(file.get()); });
    }
  }
  // Closing writes the final sizes into the header: its failure loses the file.
  // Its status may be no error number that sf_error_number knows, which
  // then prints a complaint on standard output: the status is not looked up.
  if (sf_close(file.release()) != 0 || sink.error != 0) {
    throw soundError(sink, {});
  }
}

}  // namespace notepack::sngdump
