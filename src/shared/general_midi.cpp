/*
 * Turns General MIDI program numbers and percussion keys into text. Two constant tables are read
 * by position, and the two lookups over them answer an empty view for a number outside their
 * table. The text builders rest on those lookups: instrumentText lists a channel's programs,
 * shortInstrumentText shortens that list when it is long, and drumNoteName falls back to the bare
 * number when the lookup comes back empty. Nothing is stored between calls.
 */
#include "general_midi.hpp"

#include <array>

namespace notepack {
namespace {

// In program order, eight to a family: pianos, chromatic percussion, organs,
// guitars, basses, strings, ensembles, brass, reeds, pipes, synth leads,
// synth pads, synth effects, ethnic, percussive, sound effects.
constexpr std::array<std::string_view, 128> kPrograms = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bagpipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// The percussion key map, from key 35 up: basses and snares, toms among the
// hi-hats, cymbals, then the Latin percussion, whistles, guiros, blocks,
// cuicas and triangles.
constexpr unsigned kFirstDrum = 35;
// A sound's place is its key less kFirstDrum, so key 36 reads entry 1 and the last entry, 46, is
// key 81. The order must therefore stay as it is. With fewer names than 47 the code would still
// compile, leaving empty views at the end, which drumNoteName treats as keys without a sound.
constexpr std::array<std::string_view, 47> kDrums = {
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi-Hat",
    "High Floor Tom",
    "Pedal Hi-Hat",
    "Low Tom",
    "Open Hi-Hat",
    "Low-Mid Tom",
    "Hi-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "Hi Bongo",
    "Low Bongo",
    "Mute Hi Conga",
    "Open Hi Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "Hi Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
};

}  // namespace

// The number is unsigned, so one comparison covers the whole range. The view points at a string
// literal and stays valid for the whole run of the program.
std::string_view generalMidiProgram(unsigned program) {
  return program < kPrograms.size() ? kPrograms[program] : std::string_view{};
}

// The lower bound is tested first, so the unsigned subtraction never wraps for keys below 35. Key
// 81 gives 46, the last entry; key 82 gives 47, which equals the size and is refused.
std::string_view generalMidiDrum(unsigned key) {
  return key >= kFirstDrum && key - kFirstDrum < kDrums.size() ? kDrums[key - kFirstDrum]
                                                               : std::string_view{};
}

// The drum flag is looked at first, so a drum channel's programs have no effect on the text.
// Otherwise programs are named in the order given, and one that occurs twice is named twice.
std::string instrumentText(const std::vector<unsigned>& programs, bool drums) {
  if (drums) return "drums";
  // The name becomes a std::string first, since a string_view can't be joined to a literal with +.
  if (programs.empty()) return std::string(generalMidiProgram(0)) + " (no program change)";
  std::string text;
  for (unsigned program : programs) {
    // The separator goes before a name once the text holds something, so the first name gets none.
    if (!text.empty()) text += ", ";
    text += generalMidiProgram(program);
  }
  return text;
}

// Drum channels and lists of at most one program go to instrumentText, so both functions give the
// same words for them. Past that test there are at least two programs, so front() is valid and the
// count left over is at least 1: {40, 41, 42} gives "Violin and 2 more".
std::string shortInstrumentText(const std::vector<unsigned>& programs, bool drums) {
  if (drums || programs.size() <= 1) return instrumentText(programs, drums);
  return std::string(generalMidiProgram(programs.front())) + " and " +
         std::to_string(programs.size() - 1) + " more";
}

// An empty view is the lookup's sign for a key without a standard sound. The key number is in the
// text either way, so two different keys never get the same name.
std::string drumNoteName(unsigned key) {
  const std::string_view sound = generalMidiDrum(key);
  if (sound.empty()) return "drum " + std::to_string(key);
  return std::string(sound) + " (" + std::to_string(key) + ")";
}

}  // namespace notepack
