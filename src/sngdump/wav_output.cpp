#include "wav_output.hpp"

#include <dlfcn.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <system_error>

namespace notepack::sngdump {
namespace {

// The module's file name, and where an installation keeps it, as a path
// from the directory of the tools.
constexpr const char* kModuleName = NOTEPACK_AUDIO_MODULE;
constexpr const char* kInstalledModuleDirectory = NOTEPACK_AUDIO_MODULE_DIRECTORY;

// Bytes a WAV file may hold besides its samples within the 32-bit RIFF size:
// the header that libsndfile writes, with room to spare.
constexpr std::int64_t kWavHeaderRoom = 4096;

// What the loader said about `path`, which its text names; the path alone
// when it said nothing.
std::string loaderError(const std::string& path) {
  const char* said = ::dlerror();
  return said != nullptr ? said : path + ": cannot be loaded";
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

std::string soundModulePath(const std::filesystem::path& executableDirectory) {
  const std::filesystem::path beside = executableDirectory / kModuleName;
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return beside.string();
  return (executableDirectory / kInstalledModuleDirectory / kModuleName)
      .lexically_normal()
      .string();
}

std::string soundModulePath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    throw SoundError{
        "the place of the running program is unknown (/proc/self/exe: " + ec.message() + ")"};
  }
  return soundModulePath(self.parent_path());
}

// The module stays mapped after dlclose: a coverage build counts what its
// code ran in tables that the counting reads again after the run.
SoundWriter::SoundWriter(const std::string& modulePath)
    : handle_(::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  if (handle_ == nullptr) throw SoundError{loaderError(modulePath)};
  void* const entry = ::dlsym(handle_, kWriteSoundSymbol);
  if (entry == nullptr) {
    SoundError error{loaderError(modulePath)};
    ::dlclose(handle_);
    throw error;
  }
  entry_ = reinterpret_cast<WriteSoundEntry>(entry);
}

SoundWriter::~SoundWriter() {
  ::dlclose(handle_);
}

void SoundWriter::write(int fd, SoundFormat format, AudioRenderer& renderer) const {
  // The renderer may run out of memory; its exception must not cross the
  // module's C frames, so the source ends there and it is thrown again here.
  struct Pull {
    AudioRenderer& renderer;
    std::exception_ptr failure;
  } pull{renderer, nullptr};
  const SoundSource source{
      &pull, [](void* context, float* block, std::size_t capacity) noexcept -> std::size_t {
        Pull& from = *static_cast<Pull*>(context);
        try {
          return from.renderer.render(std::span<float>(block, capacity));
        } catch (...) {
          from.failure = std::current_exception();
          return 0;
        }
      }};
  std::array<char, kSoundReasonSize> reason{};
  const bool written = entry_(fd, format, renderer.sampleRate(), &source, reason.data());
  if (pull.failure) std::rethrow_exception(pull.failure);
  if (!written) throw SoundError{reason.data()};
}

}  // namespace notepack::sngdump
