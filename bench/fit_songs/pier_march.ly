\version "2.22.0"
% Brass in chords over a bass and a drum staff.
melody = \relative c'' { \key bes \major \time 2/4 f8. f16 f8 d | es8. es16 es8 c | d8 f bes d | c4 r | f,8. f16 f8 d | g8. g16 g8 es | f8 a c es | d4 bes | }
horns = \relative c' { \key bes \major <bes d f>8 <bes d f> <bes d f> <bes d f> | <a c es>8 <a c es> <a c es> <a c es> | <bes d f>8 <bes d f> <d f bes> <d f bes> | <c f a>4 <c f a> | <bes d f>8 <bes d f> <bes d f> <bes d f> | <bes es g>8 <bes es g> <bes es g> <bes es g> | <c f a>8 <c f a> <es f a> <es f a> | <d f bes>4 <d f bes> | }
trombones = \relative c { \key bes \major <bes f'>4 <bes f'> | <f' c'>4 <f c'> | <bes, f'>4 <bes f'> | <f' c'>2 | <bes, f'>4 <bes f'> | <es bes'>4 <es bes'> | <f c'>4 <f c'> | <bes, f'>2 | }
bass = \relative c { \key bes \major \clef bass bes4 f | f c' | bes f | f2 | bes4 f | es bes' | f c' | bes,2 | }
drum = \drummode { bd8 sn16 sn bd8 sn | bd8 sn16 sn bd8 <sn cymc> | bd8 sn16 sn bd8 sn | bd8 sn16 sn <bd cymc>4 | bd8 sn16 sn bd8 sn | bd8 sn16 sn bd8 sn | bd8 sn16 sn bd8 sn16 sn | <bd cymc>4 sn4 | }
\score {
  <<
    \new Staff \with { midiInstrument = "trumpet" } \melody
    \new Staff \with { midiInstrument = "french horn" } \horns
    \new Staff \with { midiInstrument = "trombone" } \trombones
    \new Staff \with { midiInstrument = "tuba" } \bass
    \new DrumStaff \drum
  >>
  \midi { \tempo 4 = 112 }
}
