// A table-driven end-to-end case: files made in a temp directory, the built
// notepack run there, and its whole outputs and files compared.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "midi_build.hpp"
#include "process.hpp"

namespace notepack::testing {

inline const std::string kUsage =
    "Usage: NOTEPACK infile [outfile[.SNG]]\n\n"
    "Converts a format 0 MIDI file to an includable ASCII file\n"
    "for use with Quorvane Technologies music drivers.\n";

inline std::string songHead(const std::string& inname, const std::string& basename) {
  return ";;\n;; Output from NOTEPACK\n;; \n;;\n;; Input File - " + inname + "\n\n\nsong_" +
         basename + "\n";
}

struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // made before the run
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  // Files after the run: their whole content, or nullopt where none may exist.
  std::vector<std::pair<std::string, std::optional<std::string>>> after;
};

// Names the case in test reports instead of dumping its bytes.
inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Makes the files, runs the binary and compares everything.
inline void checkCase(const Case& c) {
  namespace fs = std::filesystem;
  TempDir dir;
  for (const auto& [name, content] : c.files) {
    fs::create_directories((dir.path() / name).parent_path());
    writeFile(dir.path() / name, content);
  }
  const ProcessResult result = runProcess(NOTEPACK_BINARY, c.args, dir.path());
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  for (const auto& [name, content] : c.after) {
    if (content) {
      EXPECT_EQ(readFile(dir.path() / name), *content) << name;
    } else {
      EXPECT_FALSE(fs::exists(dir.path() / name)) << name << " was made";
    }
  }
  // Every file the case made and did not expect to change is as it was.
  for (const auto& [name, content] : c.files) {
    bool listed = false;
    for (const auto& expected : c.after) listed = listed || expected.first == name;
    if (!listed) {
      EXPECT_EQ(readFile(dir.path() / name), content) << name << " was changed";
    }
  }
  // Nothing else is left behind: no stray or temporary file.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_directory()) continue;
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    bool known = false;
    for (const auto& made : c.files) known = known || made.first == name;
    for (const auto& expected : c.after)
      known = known || (expected.first == name && expected.second);
    EXPECT_TRUE(known) << name << " was left in the directory";
  }
}

// The case's name as a test name.
inline std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

}  // namespace notepack::testing
