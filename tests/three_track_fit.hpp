// A small song that needs fitting, and what a fit into two voices makes of
// it: the fit's unit tests and the command line's end-to-end tests hold the
// same outcome.
#pragma once

#include <string>

#include "midi_build.hpp"

namespace notepack::testing {

// Division 96 at 288000 us a quarter: one tick is one driver unit.
// Channel 0 holds 72 and 48 for 100; channel 1 starts 60 with them (the
// third note, dropped), then 76 at 50 (the new top, so 72 gives way), then
// 64 and 67 at 150, where the drum of channel 9, sounding since 120 without
// a note-off, gives way.
inline const Bytes kThreeTracksFirst =
    track(join({tempo(0, 288000), noteOn(0, 72), noteOn(0, 48), noteOff(100, 72), noteOff(0, 48),
                endOfTrack()}));
inline const Bytes kThreeTracksSecond =
    track(join({noteOn(0, 60, 100, 1), noteOff(20, 60, 64, 1), noteOn(30, 76, 100, 1),
                noteOff(30, 76, 64, 1), noteOn(70, 64, 100, 1), noteOn(0, 67, 100, 1),
                noteOff(50, 64, 64, 1), noteOff(0, 67, 64, 1), endOfTrack()}));
inline const Bytes kThreeTracks = join({header(1, 3, 96), kThreeTracksFirst, kThreeTracksSecond,
                                        track(join({noteOn(120, 36, 100, 9), endOfTrack()}))});

// midiprep's line on the song's end: the drum ends it, with the end of track.
inline const std::string kThreeTracksEnd =
    "midiprep: end: no rest after the last note; the song ends at 0.600 s (bar 1, beat 3.08), its "
    "end of track\n";

// Fitted into two voices: 72 ends at 50 for 76; 60 is gone with its
// note-off; the drum gets a note-off at 150, before the chord's note-ons.
inline const Bytes kThreeTracksFitted =
    prepared0(1, {retimedTempo(), event(0, {0x90, 72, 100}), event(0, {0x90, 48, 100}),
                  event(50, {0x80, 72, 64}), event(0, {0x91, 76, 100}), event(30, {0x81, 76, 64}),
                  event(20, {0x80, 48, 64}), event(20, {0x99, 36, 100}), event(30, {0x89, 36, 64}),
                  event(0, {0x91, 64, 100}), event(0, {0x91, 67, 100}), event(50, {0x81, 64, 64}),
                  event(0, {0x81, 67, 64}), endOfTrack()});

// What that fit cut away: the dropped 60, the tail of 72 and the drum's.
inline const Bytes kThreeTracksRemoved =
    prepared0(1, {retimedTempo(), event(0, {0x91, 60, 100}), event(20, {0x81, 60, 64}),
                  event(30, {0x90, 72, 100}), event(50, {0x80, 72, 64}), event(50, {0x99, 36, 100}),
                  event(50, {0x89, 36, 64}), endOfTrack()});

// The fit's summary of it on the error stream.
inline const std::string kThreeTracksFitSummary =
    "midiprep: fit into 2 voices: peak 3 before, 2 after\n"
    "midiprep: notes: 7; kept 4 (57.1%), shortened 2 (28.6%), dropped 1 (14.3%), merged "
    "as unisons 0 (0.0%)\n"
    "midiprep: sounding time kept: 72.1% (the most that 2 voices can keep: 76.7%; 93.9% of "
    "that)\n"
    "midiprep: top line kept: 3 of 3 notes; bass line: 2 of 2\n"
    "midiprep: heard (20 ms, or whole): drum hits 1 of 1 (100.0%), pitched onsets 5 of 6 (83.3%)\n"
    "midiprep: chords of 3 or more notes that lost their top note: 0 of 0; notes cut below 30 "
    "ms: 0\n"
    "midiprep: the song's highest note is the highest heard 86.7% of the time\n"
    "midiprep: channel  notes   kept  shortened  dropped  merged  time kept\n"
    "midiprep:       0      2      1          1        0       0      75.0%\n"
    "midiprep:       1      4      3          0        1       0      86.7%\n"
    "midiprep:       9      1      0          1        0       0      37.5%\n"
    "midiprep: where the most sound was lost:\n"
    "midiprep:   0.150 s (bar 1, beat 1.52): 150 ms, C5 on channel 0\n"
    "midiprep:   0.450 s (bar 1, beat 2.56): 150 ms, Bass Drum 1 (36) on channel 9\n"
    "midiprep:   0.000 s (bar 1, beat 1): 60 ms, C4 on channel 1\n";

// Its table of changes, as --report writes it.
inline const std::string kThreeTracksChanges =
    "time\tbar:beat\ttrack\tchannel\tnote\taction\tms cut\treason\n"
    "0.000\t1:1\t2\t1\tC4\tdropped\t60\tnew note dropped\n"
    "0.150\t1:1.52\t1\t0\tC5\tshortened\t150\tgave way to a new note\n"
    "0.450\t1:2.56\t3\t9\tBass Drum 1 (36)\tshortened\t150\tgave way to a new note\n";

}  // namespace notepack::testing
