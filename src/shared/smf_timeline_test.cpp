#include "smf_timeline.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "midi_build.hpp"
#include "note_names.hpp"
#include "smf.hpp"

namespace notepack {
namespace {

using namespace notepack::testing;  // the builders

// An instant as text: "tick: offs | ons | others", notes by name.
std::string describe(const InstantView& instant) {
  std::string text = std::to_string(instant.tick) + ":";
  const auto list = [&](std::span<const Event* const> events, bool notes) {
    for (const Event* e : events) {
      text += ' ';
      text += notes ? noteName(e->data[0]) : e->kind == EventKind::kMeta ? "meta" : "channel";
      if (e->track != 0) {
        text += '/';
        text += std::to_string(e->track + 1);
      }
    }
  };
  list(instant.offs, true);
  text += " |";
  list(instant.ons, true);
  text += " |";
  list(instant.others, false);
  return text;
}

std::string timeText(const ExactTime& t) {
  return std::to_string(t.units) + "+" + std::to_string(t.remainder) + "/" +
         std::to_string(t.divisor);
}

// The instants of a file as a walk reading it again from the bytes gives
// them, after a scan, with their times and the totals: a file of one track
// read on from where its events start, one of several through a window on
// the bytes for each track.
std::vector<std::string> streamedWalk(const Bytes& bytes, TimelineTotals& totals) {
  std::vector<std::string> warnings;
  InStream scanned(bytes);
  const MidiFile scan = scanMidiFile(scanned, warnings);
  InStream again(bytes);
  if (scan.tracks.size() == 1) again.skip(static_cast<std::size_t>(scan.tracks[0].eventsStart));
  TimelineWalk steps(again, scan);
  std::vector<std::string> instants;
  for (InstantView instant; steps.next(instant);) {
    instants.push_back(describe(instant) + " @" + timeText(instant.time));
  }
  totals = steps.finish();
  return instants;
}

// An event with every field that a walk hands over, its data bytes too.
std::string fields(const MidiFile& file, const Event* e) {
  std::string text = "[";
  for (const std::uint64_t field :
       {std::uint64_t{e->track}, e->offset, e->tick, std::uint64_t{e->status},
        std::uint64_t{e->data[0]}, std::uint64_t{e->data[1]}, std::uint64_t{e->metaType}}) {
    text += std::to_string(field);
    text += ' ';
  }
  text += ':';
  for (std::uint8_t b : file.bytesOf(*e)) {
    text += ' ';
    text += std::to_string(b);
  }
  text += ']';
  return text;
}

// An instant whole: its time, and each event of each list by its fields.
std::string everything(const MidiFile& file, const InstantView& instant) {
  std::string text = std::to_string(instant.tick) + " @" + timeText(instant.time);
  for (const auto& list : {instant.offs, instant.ons, instant.others, instant.leftOut}) {
    text += " |";
    for (const Event* e : list) text += fields(file, e);
  }
  return text;
}

// Every instant of a walk of `file`, whole, and the totals.
std::vector<std::string> wholeWalk(const MidiFile& file, const EventFilter& keep,
                                   TimelineTotals& totals) {
  std::vector<std::string> instants;
  totals = walkTimeline(file, keep, [&](const InstantView& instant) {
    instants.push_back(everything(file, instant));
    return true;
  });
  return instants;
}

// The walk of the file held as its bytes, which must hand over the very
// events, instants and totals of the walk of the parsed file.
void expectHeldWalkAlike(const Bytes& bytes) {
  std::vector<std::string> parsedWarnings;
  const MidiFile parsed = parseMidiFile(bytes, parsedWarnings);
  std::vector<std::string> heldWarnings;
  InStream in(bytes);
  const MidiFile held = holdMidiFile(in, heldWarnings);
  EXPECT_TRUE(held.held);
  EXPECT_EQ(heldWarnings, parsedWarnings);
  TimelineTotals fromParsed;
  TimelineTotals fromHeld;
  EXPECT_EQ(wholeWalk(held, {}, fromHeld), wholeWalk(parsed, {}, fromParsed));
  EXPECT_EQ(timeText(fromHeld.end), timeText(fromParsed.end));
  EXPECT_EQ(fromHeld.endTick, fromParsed.endTick);
  EXPECT_EQ(fromHeld.leftOut, fromParsed.leftOut);
}

// The instants of a file, walked in memory; the file is walked again as it
// is read, and as its held bytes, which must give the same instants, times
// and totals.
std::vector<std::string> walk(const Bytes& bytes, TimelineTotals* totals = nullptr) {
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  std::vector<std::string> instants;
  std::vector<std::string> timed;
  const TimelineTotals walked = walkTimeline(file, [&](const InstantView& instant) {
    instants.push_back(describe(instant));
    timed.push_back(describe(instant) + " @" + timeText(instant.time));
    return true;
  });
  expectHeldWalkAlike(bytes);
  TimelineTotals streamed;
  EXPECT_EQ(streamedWalk(bytes, streamed), timed);
  EXPECT_EQ(timeText(streamed.end), timeText(walked.end));
  EXPECT_EQ(streamed.endTick, walked.endTick);
  EXPECT_EQ(streamed.leftOut, walked.leftOut);
  if (totals != nullptr) *totals = walked;
  return instants;
}

TEST(WalkTimeline, PairsNotesAsAPlayerHearsThem) {
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::string> instants;
    std::size_t zeroLength;
    std::size_t stray;
  } cases[] = {
      {"a retriggered note: the off ends the old note, the on starts a new one",
       smf0(96, {noteOn(0, 60), noteOn(96, 60), noteOff(0, 60), noteOff(96, 60), endOfTrack()}),
       {"0: | C4 |", "96: C4 | C4 |", "192: C4 | |"},
       0,
       0},
      {"on and off at one instant with nothing sounding: left out",
       smf0(96, {noteOn(0, 62), noteOff(0, 62), endOfTrack()}),
       {"0: | |"},
       1,
       0},
      {"two ons and three offs of one key at one instant: one ends the note before, two pair "
       "with the ons here",
       smf0(96, {noteOn(0, 60), noteOn(10, 60), noteOn(0, 60), noteOff(0, 60), noteOff(0, 60),
                 noteOff(0, 60), endOfTrack()}),
       {"0: | C4 |", "10: C4 | |"},
       2,
       0},
      {"of two ons of a key, an off between them pairs with the first",
       smf0(96, {noteOn(0, 60), noteOff(0, 60), noteOn(0, 60, 90), noteOff(10, 60), endOfTrack()}),
       {"0: | C4 |", "10: C4 | |"},
       1,
       0},
      {"an off of a note not sounding, a velocity-0 on as an off, other events in order",
       smf0(96, {noteOff(0, 70), noteOn(0, 60), event(0, {0xB0, 7, 1}), event(5, {0x90, 60, 0}),
                 meta(0, kMetaText, text("x")), endOfTrack()}),
       {"0: | C4 | channel", "5: C4 | | meta"},
       0,
       1},
      {"the same key on two channels: two notes",
       smf0(96, {noteOn(0, 60, 100, 0), noteOn(0, 60, 100, 1), noteOff(4, 60, 64, 1),
                 noteOff(4, 60, 64, 0), endOfTrack()}),
       {"0: | C4 C4 |", "4: C4 | |", "8: C4 | |"},
       0,
       0},
      {"format 1: tracks merged, at one tick in track order",
       join({header(1, 2, 96), track(join({noteOn(5, 64), noteOff(5, 64), endOfTrack()})),
             track(join(
                 {noteOn(0, 60), noteOn(5, 62), noteOff(5, 60), noteOff(0, 62), endOfTrack()}))}),
       {"0: | C4/2 |", "5: | E4 D4/2 |", "10: E4 C4/2 D4/2 | |"},
       0,
       0},
      {"format 1, five tracks: by tick, and at one tick in track order, a track's own events "
       "at one tick kept together",
       join({header(1, 5, 96), track(join({noteOn(10, 60), noteOff(10, 60), endOfTrack()})),
             track(join({noteOn(0, 62), noteOff(20, 62), endOfTrack()})),
             track(join({noteOn(10, 64), noteOff(5, 64), endOfTrack()})),
             track(join({noteOn(0, 65), noteOff(15, 65), endOfTrack()})),
             track(join(
                 {noteOn(10, 67), noteOn(0, 69), noteOff(10, 67), noteOff(0, 69), endOfTrack()}))}),
       {"0: | D4/2 F4/4 |", "10: | C4 E4/3 G4/5 A4/5 |", "15: E4/3 F4/4 | |",
        "20: C4 D4/2 G4/5 A4/5 | |"},
       0,
       0},
      {"format 2: each track from where the one before ended",
       join({header(2, 2, 96), track(join({noteOn(0, 64), noteOff(5, 64), endOfTrack(3)})),
             track(join({noteOn(0, 60), noteOff(5, 60), endOfTrack()}))}),
       {"0: | E4 |", "5: E4 | |", "8: | C4/2 |", "13: C4/2 | |"},
       0,
       0},
  };
  for (const auto& c : cases) {
    TimelineTotals totals;
    EXPECT_EQ(walk(c.file, &totals), c.instants) << c.name;
    EXPECT_EQ(totals.leftOut.zeroLength, c.zeroLength) << c.name;
    EXPECT_EQ(totals.leftOut.strayOffs, c.stray) << c.name;
    EXPECT_EQ(totals.leftOut.first.size(), c.zeroLength + c.stray) << c.name;
  }
}

TEST(WalkTimeline, KeepsTheFirstNotesLeftOutOfEachReasonByPlace) {
  // Seven stray note-offs, each followed by a note of no length: the first
  // five of each reason are kept in the order met, all of them counted.
  Bytes events;
  for (std::uint8_t n = 0; n < 7; ++n) {
    events = join(
        {events, noteOff(1, 70 + n, 64, 2), noteOn(0, 40 + n, 100, 3), noteOff(0, 40 + n, 64, 3)});
  }
  TimelineTotals totals;
  walk(smf0(96, {events, endOfTrack()}), &totals);
  using Reason = LeftOutNote::Reason;
  std::vector<LeftOutNote> expected;
  for (std::uint8_t n = 0; n < 5; ++n) {
    // The events start after 22 bytes of headers; each takes 4.
    const std::uint64_t at = 22 + 12u * n;
    expected.push_back({Reason::kStrayOff, 0, at, n + 1u, 2, static_cast<std::uint8_t>(70 + n)});
    expected.push_back(
        {Reason::kZeroLength, 0, at + 8, n + 1u, 3, static_cast<std::uint8_t>(40 + n)});
  }
  EXPECT_EQ(totals.leftOut, (NotesLeftOut{expected, 7, 7}));
}

TEST(WalkTimeline, TimesInstantsAlongTheTempoMapAndStopsWhenAsked) {
  // 96 ticks at 0.6 s a quarter are 200 units; the tempo at tick 96 times
  // only what follows it.
  const Bytes bytes = smf0(96, {tempo(0, 600000), noteOn(0, 60), noteOff(96, 60), tempo(0, 300000),
                                noteOn(48, 60), noteOff(48, 60), endOfTrack(48)});
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  std::vector<ExactTime> times;
  const TimelineTotals totals = walkTimeline(file, [&](const InstantView& instant) {
    times.push_back(instant.time);
    return true;
  });
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[1].units, 200u);
  EXPECT_EQ(times[2].units, 250u);
  EXPECT_EQ(times[3].units, 300u);
  EXPECT_EQ(totals.end.units, 350u);
  EXPECT_EQ(totals.endTick, 240u);

  walk(bytes);  // read again as it is walked, the same times

  std::size_t seen = 0;
  walkTimeline(file, [&](const InstantView&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2u);
  const Timeline held = buildTimeline(file);
  ASSERT_EQ(held.instants.size(), 4u);
  EXPECT_EQ(held.instants[2].time.units, 250u);
  EXPECT_EQ(held.end.units, 350u);
}

// The walk taken an instant at a time hands over what the walk with a
// visitor does, tempo changes followed between the calls, and the end only
// once it has run out.
TEST(TimelineWalk, GoesAsFarAsAskedAndEndsAsTheWholeWalk) {
  const Bytes bytes =
      join({header(1, 2, 96), track(join({tempo(0, 600000), tempo(96, 300000), endOfTrack(96)})),
            track(join(
                {noteOn(0, 60), noteOff(96, 60), noteOn(0, 62), noteOff(96, 62), endOfTrack()}))});
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  TimelineWalk steps(file);
  std::vector<std::string> instants;
  std::vector<std::uint64_t> units;
  InstantView instant;
  while (steps.next(instant)) {
    instants.push_back(describe(instant));
    units.push_back(instant.time.units);
  }
  EXPECT_FALSE(steps.next(instant));
  EXPECT_EQ(instants, walk(bytes));
  EXPECT_EQ(units, (std::vector<std::uint64_t>{0, 200, 300}));
  EXPECT_EQ(steps.finish().end.units, 300u);

  TimelineWalk stopped(file);
  ASSERT_TRUE(stopped.next(instant));
  ASSERT_TRUE(stopped.next(instant));
  EXPECT_EQ(describe(instant), "96: C4/2 | D4/2 | meta");
  const TimelineTotals early = stopped.finish();
  EXPECT_EQ(early.end.units, 0u);  // not walked to the end: no end told
  EXPECT_EQ(early.endTick, 192u);
}

// A file that is not the one scanned, found shorter, longer or broken on
// the second read, is refused rather than walked to a false end.
TEST(TimelineWalk, RefusesAFileThatChangedAfterItsScan) {
  const Bytes notes = join({noteOn(0, 60), noteOff(96, 60)});
  const Bytes twoTracks = join({header(1, 2, 96), track(join({tempo(0, 400000), endOfTrack()})),
                                track(join({notes, endOfTrack()}))});
  Bytes broken = twoTracks;
  broken[broken.size() - 11] = 0xF4;  // the note-on's status byte, now one no file holds
  const struct {
    const char* name;
    Bytes scanned;
    Bytes changed;
  } cases[] = {
      {"one track, shorter", smf0(96, {notes, endOfTrack()}),
       smf0(96, {noteOn(0, 60), endOfTrack()})},
      {"two tracks, the second shorter", twoTracks,
       join({header(1, 2, 96), track(join({tempo(0, 400000), endOfTrack()})),
             track(join({noteOn(0, 60), endOfTrack()}))})},
      {"two tracks, the second longer", twoTracks,
       join({header(1, 2, 96), track(join({tempo(0, 400000), endOfTrack()})),
             track(join({noteOn(0, 60), noteOff(96, 60), noteOn(0, 60), endOfTrack()}))})},
      {"two tracks, a byte that breaks an event", twoTracks, broken},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    InStream scanned(c.scanned);
    const MidiFile scan = scanMidiFile(scanned, warnings);
    InStream again(c.changed);
    if (scan.tracks.size() == 1) again.skip(static_cast<std::size_t>(scan.tracks[0].eventsStart));
    InstantView instant;
    try {
      TimelineWalk steps(again, scan);
      while (steps.next(instant)) {
      }
      ADD_FAILURE() << c.name;
    } catch (const MidiError& e) {
      EXPECT_STREQ(e.what(), "the file changed while it was read") << c.name;
    }
  }
}

// A file of many tracks read again from the disk, each track through a
// window of a small buffer that fills many times: the walk of the parsed
// file, event for event.
TEST(TimelineWalk, ReadsAFileOfManyTracksAgainFromTheDisk) {
  Bytes file = header(1, 3000, 96);
  for (int t = 0; t < 3000; ++t) {
    Bytes events = meta(0, kMetaText, Bytes(t % 700, 'a'));
    for (int i = 0; i < 20; ++i) {
      const auto note = static_cast<std::uint8_t>(40 + (t + i) % 50);
      const Bytes pair = join({noteOn(t % 3, note, 100, t % 16), noteOff(7, note, 64, t % 16)});
      events.insert(events.end(), pair.begin(), pair.end());
    }
    const Bytes chunk = track(join({events, endOfTrack()}));
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("timeline_many_tracks_" + std::to_string(::getpid()) + ".mid");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  std::vector<std::string> warnings;
  InStream scanned;
  ASSERT_EQ(scanned.open(path.string()), 0);
  const MidiFile scan = scanMidiFile(scanned, warnings);
  InStream again;
  ASSERT_EQ(again.open(path.string()), 0);
  TimelineWalk steps(again, scan);
  std::vector<std::string> instants;
  for (InstantView instant; steps.next(instant);) {
    instants.push_back(describe(instant) + " @" + timeText(instant.time));
  }
  const TimelineTotals totals = steps.finish();
  std::filesystem::remove(path);

  const MidiFile parsed = parseMidiFile(file, warnings);
  std::vector<std::string> expected;
  const TimelineTotals parsedTotals = walkTimeline(parsed, [&](const InstantView& instant) {
    expected.push_back(describe(instant) + " @" + timeText(instant.time));
    return true;
  });
  EXPECT_EQ(instants, expected);
  EXPECT_EQ(timeText(totals.end), timeText(parsedTotals.end));
  EXPECT_EQ(totals.leftOut, parsedTotals.leftOut);
}

// A held file walked from its bytes: the tracks merged as the parsed file's
// are (many tracks interleaving, ties by track, format 2 in sequence, empty
// tracks, tracks without an end-of-track or past their length), meta and
// sysex data in place, and a filter that leaves events out as if they were
// not in the file.
TEST(HeldWalk, HandsOverWhatTheParsedWalkDoes) {
  // Tracks that interleave and tie at ticks, `count` of them.
  const auto interleaving = [](std::uint8_t count) {
    Bytes chunks = header(1, count, 96);
    for (std::uint8_t t = 0; t < count; ++t) {
      chunks = join(
          {chunks,
           track(join({meta(0, kMetaTrackName, Bytes{'t', t}), noteOn(t % 3, 60 + t, 100, t),
                       event(t, {0xB0, 7, t}), noteOff(0, 60 + t, 64, t), noteOn(2, 60, 90, t % 2),
                       event(0, {100, 0}), noteOff(5, 60, 64, t % 2), endOfTrack(t)}))});
    }
    return chunks;
  };
  const Bytes manyTracks = interleaving(9);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"nine tracks interleaving, with running status and ties across tracks", manyTracks},
      // Past a few tracks the walk merges them by a heap, not by looking at each.
      {"forty tracks interleaving", interleaving(40)},
      {"format 2, three tracks one after another",
       join({header(2, 3, 96), track(join({noteOn(0, 64), noteOff(5, 64), endOfTrack(3)})),
             track(join({tempo(0, 400000), noteOn(0, 60), noteOff(5, 60), endOfTrack()})),
             track(join({noteOn(1, 62), noteOff(1, 62), endOfTrack()}))})},
      {"an empty track, a sysex and a long meta, a track without its end",
       join({header(1, 3, 96), track(endOfTrack()),
             track(join({event(0, {0xF0, 3, 1, 2, 0xF7}), meta(3, kMetaText, Bytes(200, 'x')),
                         noteOn(0, 60), noteOff(7, 60), endOfTrack()})),
             track(join({tempo(2, 300000), noteOn(0, 61), noteOff(4, 61)}))})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectHeldWalkAlike(c.file);
  }

  // The filter: only channel 0, and no text meta events.
  const EventFilter keep = [](const Event& e) {
    return e.kind == EventKind::kChannel ? e.channel() == 0 : !e.isMeta(kMetaTrackName);
  };
  std::vector<std::string> warnings;
  MidiFile parsed = parseMidiFile(manyTracks, warnings);
  for (Track& t : parsed.tracks) std::erase_if(t.events, [&](const Event& e) { return !keep(e); });
  InStream in(manyTracks);
  const MidiFile held = holdMidiFile(in, warnings);
  TimelineTotals fromParsed;
  TimelineTotals fromHeld;
  const std::vector<std::string> filtered = wholeWalk(held, keep, fromHeld);
  EXPECT_EQ(filtered, wholeWalk(parsed, {}, fromParsed));
  EXPECT_EQ(fromHeld.leftOut, fromParsed.leftOut);
  EXPECT_EQ(timeText(fromHeld.end), timeText(fromParsed.end));
  EXPECT_LT(filtered.size(), wholeWalk(held, {}, fromHeld).size());

  // A held file's instants are not kept after the walk, so it is not held
  // as a timeline; nor does a parsed file take a filter.
  EXPECT_THROW(buildTimeline(held), std::invalid_argument);
  EXPECT_THROW(TimelineWalk(parsed, keep), std::invalid_argument);
}

TEST(WalkTimeline, TimesLongAndShortStepsExactly) {
  // At 96 ticks and 0.5 s a quarter a tick is 500000 / 288000 units. 10000
  // ticks are 5e9 / 288000 units, a product beyond 32 bits; the single
  // ticks after them carry the remainder over.
  const Bytes bytes = smf0(96, {tempo(0, 500000), noteOn(0, 60), noteOff(10000, 60), noteOn(1, 62),
                                noteOff(1, 62), endOfTrack()});
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(bytes, warnings);
  std::vector<ExactTime> times;
  walkTimeline(file, [&](const InstantView& instant) {
    times.push_back(instant.time);
    return true;
  });
  ASSERT_EQ(times.size(), 4u);
  const std::pair<std::uint64_t, std::uint64_t> expected[] = {
      {0, 0}, {17361, 32000}, {17362, 244000}, {17364, 168000}};
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(times[i].units, expected[i].first) << i;
    EXPECT_EQ(times[i].remainder, expected[i].second) << i;
    EXPECT_EQ(times[i].divisor, 288000u) << i;
  }
}

// Every channel and note sounding at once, then 400,000 instants of a
// controller: the walk keeps one counter per key, so each instant costs the
// same however many notes sound (a copied table of the notes sounding made
// this take seconds).
TEST(WalkTimeline, EveryNoteSoundingDoesNotSlowTheInstantsDown) {
  Bytes events;
  for (int channel = 0; channel < 16; ++channel) {
    for (int note = 0; note < 128; ++note) {
      const Bytes on =
          noteOn(0, static_cast<std::uint8_t>(note), 100, static_cast<std::uint8_t>(channel));
      events.insert(events.end(), on.begin(), on.end());
    }
  }
  for (int i = 0; i < 400000; ++i) {
    const Bytes controller = event(1, {0xB0, 7, static_cast<std::uint8_t>(i % 128)});
    events.insert(events.end(), controller.begin(), controller.end());
  }
  for (int channel = 0; channel < 16; ++channel) {
    for (int note = 0; note < 128; ++note) {
      const Bytes off = noteOff(channel == 0 && note == 0 ? 1 : 0, static_cast<std::uint8_t>(note),
                                64, static_cast<std::uint8_t>(channel));
      events.insert(events.end(), off.begin(), off.end());
    }
  }
  std::vector<std::string> warnings;
  const MidiFile file = parseMidiFile(smf0(96, {events, endOfTrack()}), warnings);
  std::size_t instants = 0;
  std::size_t ons = 0;
  std::size_t offs = 0;
  const TimelineTotals totals = walkTimeline(file, [&](const InstantView& instant) {
    ++instants;
    ons += instant.ons.size();
    offs += instant.offs.size();
    return true;
  });
  EXPECT_EQ(instants, 400002u);
  EXPECT_EQ(ons, 2048u);
  EXPECT_EQ(offs, 2048u);
  EXPECT_EQ(totals.leftOut.strayOffs, 0u);
}

}  // namespace
}  // namespace notepack
