\version "2.22.0"
% A piano in wide chords of both hands under held strings.
right = \relative c'' { \key es \major \time 3/4 <es g bes es>4 <es g bes>8 <d f bes> <es g c>4 | <f aes c f>2 <es g bes es>4 | <d f aes d>4 <c es aes c> <bes d f bes> | <bes es g bes>2. | <c es g c>4 <d f aes d> <es g bes es> | <f aes c f>2 <g bes d g>4 | <aes c es aes>4 <g bes es g> <f aes d f> | <es g bes es>2. | }
left = \relative c { \key es \major \clef bass <es, bes' es g>2. | <aes es' aes c>2 <g es' g bes>4 | <bes f' aes d>2 <bes f' aes>4 | <es bes' es g>2. | <c g' c es>2. | <f c' f aes>2 <g d' g bes>4 | <aes es' aes c>2 <bes f' aes d>4 | <es, bes' es g>2. | }
strings = \relative c' { \key es \major <es g bes>2. | <c f aes>2 <bes es g>4 | <bes d f>2. | <bes es g>2. | <c es g>2. | <c f aes>2 <d g bes>4 | <c es aes>2 <d f aes>4 | <bes es g>2. | }
\score {
  <<
    \new PianoStaff << \new Staff \with { midiInstrument = "acoustic grand" } \right \new Staff \with { midiInstrument = "acoustic grand" } \left >>
    \new Staff \with { midiInstrument = "string ensemble 1" } \strings
  >>
  \midi { \tempo 4 = 72 }
}
