// Text that a companion tool writes to a stream, buffered, with every write
// checked: a stream that cannot take it ends the run with a message instead
// of a silent loss and a status of 0.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace notepack::cli {

class Output {
 public:
  // Writes to `file`, named `name` ("standard output") in messages.
  Output(std::FILE* file, std::string name);
  // Appends everything to `*text`, for tests; never fails.
  explicit Output(std::string* text);
  // Flushes what is left, ignoring a failure: flush() is where it is seen.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Throws Failure{"cannot write NAME: reason"} when the stream refuses the
  // text. After the first failure the stream takes nothing more and reports
  // nothing more, so one run gives one message.
  void write(std::string_view text);
  Output& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  // Hands the buffered text to the stream and checks that it took it.
  void flush();
  bool failed() const { return failed_; }

 private:
  void drain();

  std::FILE* file_ = nullptr;
  std::string* text_ = nullptr;
  std::string name_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace notepack::cli
