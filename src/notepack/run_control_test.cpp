/*
 * Checks how command line arguments become input, output and base names, and where a base name
 * stops. Both tests walk a table of cases. The first gives each argument list to readArguments
 * with empty names and catches the Fatal that ends a refused run, so one loop covers accepted and
 * refused command lines. The second calls findBaseName directly, on plain strings.
 */
#include "run_control.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fatal.hpp"

namespace notepack {
namespace {

// A case that expects a message leaves the five names empty, and they are not compared. An empty
// message means that the run must go on and that the names count, even an empty one.
struct ArgumentCase {
  std::vector<std::string> args;
  // Either the names settled ...
  std::string inname, basename, outname, inpath, outpath;
  // ... or the message of the run's end.
  std::string message;
};

// Spelled out here rather than taken from Settings, so a change to the usage text there fails the
// cases that expect it.
const std::string kUsage =
    "Usage: NOTEPACK infile [outfile[.SNG]]\n\n"
    "Converts a format 0 MIDI file to an includable ASCII file\n"
    "for use with Quorvane Technologies music drivers.\n";

TEST(ReadArguments, SettlesTheNamesOrEndsTheRun) {
  // The shown names are upper-cased whole, but a derived outpath changes only its last component:
  // "music/tune.mid" gives MUSIC/TUNE.SNG to show and music/TUNE.SNG to open. A backslash does not
  // separate components, so "..\TUNE.MID" is cut at its very first dot and leaves ".SNG".
  const ArgumentCase cases[] = {
      {{"tune.mid"}, "TUNE.MID", "TUNE", "TUNE.SNG", "tune.mid", "TUNE.SNG", ""},
      {{"C:\\MUSIC\\TUNE.MID"},
       "C:\\MUSIC\\TUNE.MID",
       "C:\\MUSIC\\TUNE",
       "C:\\MUSIC\\TUNE.SNG",
       "C:\\MUSIC\\TUNE.MID",
       "C:\\MUSIC\\TUNE.SNG",
       ""},
      {{"..\\TUNE.MID"}, "..\\TUNE.MID", "", ".SNG", "..\\TUNE.MID", ".SNG", ""},
      {{"tune"}, "TUNE", "TUNE", "TUNE.SNG", "tune", "TUNE.SNG", ""},
      {{"TUNE.MID", "out"}, "TUNE.MID", "TUNE", "OUT", "TUNE.MID", "out", ""},
      {{"music/tune.mid"},
       "MUSIC/TUNE.MID",
       "MUSIC/TUNE",
       "MUSIC/TUNE.SNG",
       "music/tune.mid",
       "music/TUNE.SNG",
       ""},
      {{"/home/me/tune.mid"},
       "/HOME/ME/TUNE.MID",
       "/HOME/ME/TUNE",
       "/HOME/ME/TUNE.SNG",
       "/home/me/tune.mid",
       "/home/me/TUNE.SNG",
       ""},
      {{"proj.v2/tune.mid"},
       "PROJ.V2/TUNE.MID",
       "PROJ.V2/TUNE",
       "PROJ.V2/TUNE.SNG",
       "proj.v2/tune.mid",
       "proj.v2/TUNE.SNG",
       ""},
      {{"./tune.mid"}, "./TUNE.MID", "./TUNE", "./TUNE.SNG", "./tune.mid", "./TUNE.SNG", ""},
      {{"../a.b/Tune.v1.mid"},
       "../A.B/TUNE.V1.MID",
       "../A.B/TUNE",
       "../A.B/TUNE.SNG",
       "../a.b/Tune.v1.mid",
       "../a.b/TUNE.SNG",
       ""},
      {{"songs/.mid"}, "SONGS/.MID", "SONGS/", "SONGS/.SNG", "songs/.mid", "songs/.SNG", ""},
      {{"", "tune.mid", "", "b.sng"}, "TUNE.MID", "TUNE", "B.SNG", "tune.mid", "b.sng", ""},
      {{std::string(300, 'a') + ".mid"},
       std::string(300, 'A') + ".MID",
       std::string(300, 'A'),
       std::string(300, 'A') + ".SNG",
       std::string(300, 'a') + ".mid",
       std::string(300, 'A') + ".SNG",
       ""},
      {{}, "", "", "", "", "", kUsage},
      {{""}, "", "", "", "", "", "Not enough parameters\n" + kUsage},
      {{"-v"}, "", "", "", "", "", "Unreconized command line switch!\n-V"},
      {{"/?"}, "", "", "", "", "", "Unreconized command line switch!\n/?"},
      {{"-"}, "", "", "", "", "", "Unreconized command line switch!\n-"},
      {{"/v"}, "", "", "", "", "", "Unreconized command line switch!\n/V"},
      {{"a.mid", "b", "/x"}, "", "", "", "", "", "Unreconized command line switch!\n/X"},
      {{"a.mid", "b", "c.mid"}, "", "", "", "", "", "Too many command line parameters!\nC.MID"},
      {{"ä.mid"}, "ä.MID", "ä", "ä.SNG", "ä.mid", "ä.SNG", ""},
  };
  for (const ArgumentCase& c : cases) {
    // Fresh for each case: readArguments fills the first empty slot, so names left from an earlier
    // case would turn the next ones into surplus parameters.
    FileNames names;
    std::string message;
    try {
      readArguments(c.args, names, Settings{});
    } catch (const Fatal& fatal) {
      message = fatal.message;
    }
    // An empty argument list has no first element to serve as the label.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(message, c.message) << label;
    // A refused run may have stored names already: "a.mid" and "b" are in place when "/x" ends it.
    if (!c.message.empty()) continue;
    EXPECT_EQ(names.inname, c.inname) << label;
    EXPECT_EQ(names.basename, c.basename) << label;
    EXPECT_EQ(names.outname, c.outname) << label;
    EXPECT_EQ(names.inpath, c.inpath) << label;
    EXPECT_EQ(names.outpath, c.outpath) << label;
  }
}

TEST(FindBaseName, StopsAtTheFirstDotOfTheLastComponent) {
  // In "V1.0/TUNE" the search for a dot starts after the slash and finds none, so the whole text
  // stays; "DIR.X/" has an empty last component and stays whole too.
  const std::pair<std::string, std::string> cases[] = {
      {"TUNE.MID", "TUNE"},
      {"TUNE", "TUNE"},
      {"A.B.C", "A"},
      {".SNG", ""},
      {"", ""},
      {"PROJ.V2/TUNE.MID", "PROJ.V2/TUNE"},
      {"./TUNE.MID", "./TUNE"},
      {"A.B/C.D/E.F", "A.B/C.D/E"},
      {"V1.0/TUNE", "V1.0/TUNE"},
      {"DIR.X/", "DIR.X/"},
      {"..\\TUNE.MID", ""},
  };
  for (const auto& [source, base] : cases) EXPECT_EQ(findBaseName(source), base) << source;
}

}  // namespace
}  // namespace notepack
