\version "2.22.0"
% Four voices on their own staves, doubled by an organ's chords and a
% bass that plays the lowest voice again: unisons on several channels.
soprano = \relative c'' { \key f \major \time 4/4 c4 a bes c | d2 c | bes4 a g a | f1 | a4 c d c | bes2 a | g4 a bes g | f1 | }
alto = \relative c' { \key f \major f4 f f e | f2 f | f4 f e e | c1 | f4 f f f | f2 f | e4 f f e | c1 | }
tenor = \relative c' { \key f \major a4 c d c | bes2 a | d4 c c c | a1 | c4 a bes a | d2 c | c4 c d c | a1 | }
bass = \relative c { \key f \major f4 f bes, c | bes2 f' | bes,4 f' c c | f1 | f4 f bes f | bes,2 f' | c4 f bes, c | f,1 | }
organ = \relative c' { \key f \major <f a c>4 <f a c> <f bes d> <e g c> | <f bes d>2 <f a c> | <f bes d>4 <f a c> <e g c> <e g c> | <c f a>1 | <f a c>4 <f a c> <f bes d> <f a c> | <f bes d>2 <f a c> | <e g c>4 <f a c> <f bes d> <e g c> | <c f a>1 | }
\score {
  <<
    \new Staff \with { midiInstrument = "choir aahs" } \soprano
    \new Staff \with { midiInstrument = "choir aahs" } \alto
    \new Staff \with { midiInstrument = "choir aahs" } \tenor
    \new Staff \with { midiInstrument = "choir aahs" } \bass
    \new Staff \with { midiInstrument = "church organ" } \organ
    \new Staff \with { midiInstrument = "contrabass" } \bass
  >>
  \midi { \tempo 4 = 84 }
}
