// Diagnostics: every line of a message is headed by the tool's name, and the
// message itself reaches the stream byte for byte.
#include "diagnostic.hpp"

#include <gtest/gtest.h>

#include <string>

#include "output.hpp"

namespace notepack::cli {
namespace {

struct LinesCase {
  const char* name;
  std::string lines;
  std::string expected;
};

TEST(Diagnostic, HeadsEveryLineWithTheToolsName) {
  const LinesCase cases[] = {
      {"nothing", "", ""},
      {"one line", "peak polyphony: 3\n", "midiprep: peak polyphony: 3\n"},
      {"a last line without its newline", "a\nb", "midiprep: a\nmidiprep: b\n"},
      {"an empty line kept", "a\n\nb\n", "midiprep: a\nmidiprep: \nmidiprep: b\n"},
      {"a colon and spaces as they are", "  3 s: x\n", "midiprep:   3 s: x\n"},
  };
  for (const LinesCase& c : cases) {
    EXPECT_EQ(diagnosticLines("midiprep", c.lines), c.expected) << c.name;
  }
  EXPECT_EQ(diagnosticLine("sngdump", ""), "sngdump: \n");
  // The message is taken as it is, colons and all.
  EXPECT_EQ(diagnosticLine("sngdump", "a: b"), "sngdump: a: b\n");
}

TEST(Diagnostic, WritesToTheErrorStreamInOrder) {
  std::string text;
  {
    Output err(&text);
    const Diagnostics diagnostics("sngdump", err);
    EXPECT_EQ(diagnostics.tool(), "sngdump");
    diagnostics.say("wrote a.svg: a piano roll of 1 note in 1 row");
    err << "raw\n";
    diagnostics.sayLines("x\ny\n");
    err.flush();
  }
  EXPECT_EQ(text,
            "sngdump: wrote a.svg: a piano roll of 1 note in 1 row\n"
            "raw\n"
            "sngdump: x\n"
            "sngdump: y\n");
}

}  // namespace
}  // namespace notepack::cli
