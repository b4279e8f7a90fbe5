// The audio module: sound files written through libsndfile, for
// sound_module.hpp's entry. Built as a loadable module of its own, without
// the C++ runtime (no exceptions, no allocation of its own), so that the
// runtime linked into sngdump stays the only one in the process.
#include "sound_module.hpp"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace notepack::sngdump {
namespace {

// Frames per block handed from the renderer to the file.
constexpr std::size_t kBlockFrames = 8192;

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

// Copies `text` into the reason, cut short where it does not fit.
void setReason(char* reason, std::string_view text) {
  const std::size_t length = text.size() < kSoundReasonSize ? text.size() : kSoundReasonSize - 1;
  std::memcpy(reason, text.data(), length);
  reason[length] = '\0';
}

// libsndfile's reason in the form of the tools' other messages: the
// system's words alone, without its "System error : " and closing full stop.
std::string_view reasonOf(std::string_view text) {
  for (const std::string_view head : {"System error : ", "Error : "}) {
    if (text.starts_with(head)) {
      text.remove_prefix(head.size());
      break;
    }
  }
  if (text.ends_with('.')) text.remove_suffix(1);
  return text;
}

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
// there was one, else the library's text (null: none to ask for) where it
// names a reason. The caller asks for the text only when there is no
// system error: for some errors of its own the library prints a complaint
// on standard output while it looks the text up. Returns false.
bool fail(const Sink& sink, const char* libraryText, char* reason) {
  if (sink.error != 0) {
    setReason(reason, std::strerror(sink.error));
    return false;
  }
  const std::string_view text = libraryText != nullptr ? reasonOf(libraryText) : "";
  if (text.empty() || text.starts_with("No error defined") || text.starts_with("Not a valid")) {
    setReason(reason, "the sound library failed without a reason");
  } else {
    setReason(reason, text);
  }
  return false;
}

bool writeSound(int fd, SoundFormat format, unsigned rate, const SoundSource& source,
                char* reason) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = libraryFormat(format);
  if (!sf_format_check(&info)) {
    char text[96];
    std::snprintf(text, sizeof text, "this libsndfile cannot write that format at %u Hz", rate);
    setReason(reason, text);
    return false;
  }
  // A file that can be sought in goes through the sink, which keeps the
  // system's error; a pipe, which libsndfile writes in a way of its own,
  // goes to libsndfile as it is.
  Sink sink{fd};
  SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
  const bool seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
  SNDFILE* const file = seekable ? sf_open_virtual(&io, SFM_WRITE, &info, &sink)
                                 : sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    return fail(sink, sink.error != 0 ? nullptr : sf_strerror(nullptr), reason);
  }
  // Samples stay below full scale by design; clipping guards against a
  // rounding step past it turning into a wrapped-around click.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  float block[kBlockFrames];
  while (const std::size_t frames = source.render(source.context, block, kBlockFrames)) {
    const sf_count_t written = sf_writef_float(file, block, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames) || sink.error != 0) {
      const bool ok = fail(sink, sink.error != 0 ? nullptr : sf_strerror(file), reason);
      sf_close(file);
      return ok;
    }
  }
  // Closing writes the final sizes into the header: its failure loses the file.
  // Its status may be no error number that sf_error_number knows, which
  // then prints a complaint on standard output: the status is not looked up.
  if (sf_close(file) != 0 || sink.error != 0) return fail(sink, nullptr, reason);
  return true;
}

}  // namespace
}  // namespace notepack::sngdump

// The module's one export, of the type WriteSoundEntry; checked against it
// here so that the two cannot drift apart.
extern "C" [[gnu::visibility("default")]] bool notepack_write_sound_v1(
    int fd, notepack::sngdump::SoundFormat format, unsigned rate,
    const notepack::sngdump::SoundSource* source, char* reason) {
  return notepack::sngdump::writeSound(fd, format, rate, *source, reason);
}
static_assert(
    std::is_same_v<decltype(&notepack_write_sound_v1), notepack::sngdump::WriteSoundEntry>);
