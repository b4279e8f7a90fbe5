#!/usr/bin/env bash
# Remakes the previews in docs/ with the built tools:
# - the sound: the tune written in ABC notation, turned into MIDI by
#   abc2midi, prepared by midiprep, converted by notepack, rendered by
#   sngdump --wav; then the spectrogram of the sound by sox;
# - the pictures of the README and the guides: the shipped example, the rondo of
#   tests/fixtures made by abc2midi, and Night Market of tests/fixtures made
#   by mma and fitted into the driver's voices, with what the fit took away.
#   docs/make_preview.sh [BUILD_DIR]      (build/ by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root/docs/harbour_lights.abc" "$root/tests/fixtures/rondo.abc" \
  "$root/tests/fixtures/night_market.mma" "$root/examples/THEME.MID" "$work/"
cd "$work"
abc2midi harbour_lights.abc -o harbour_lights.mid >/dev/null
"$build/midiprep" harbour_lights.mid HARBOUR.MID 2>/dev/null
"$build/notepack" HARBOUR.MID >/dev/null
"$build/sngdump" --summary --wav harbour_lights.ogg HARBOUR.SNG |
  sed -n '/^summary:/,$p'
sox harbour_lights.ogg -n spectrogram -x 900 -y 257 -z 100 -t "Harbour Lights, sngdump --wav" \
  -o harbour_lights_frequencies.png

"$build/notepack" THEME.MID >/dev/null
"$build/sngdump" --svg THEME.svg THEME.SNG
abc2midi rondo.abc -o rondo.mid >/dev/null
"$build/midiprep" rondo.mid RONDO.MID 2>/dev/null
"$build/notepack" RONDO.MID >/dev/null
"$build/sngdump" --svg RONDO.svg --midi RONDO.MID --bars rondo.mid RONDO.SNG
mma night_market.mma >/dev/null
"$build/midiprep" --fit --removed cut.mid night_market.mid MARKET.MID 2>/dev/null
"$build/notepack" MARKET.MID >/dev/null
"$build/sngdump" --svg night_market_fitted.svg --bars night_market.mid --removed cut.mid MARKET.SNG

cp harbour_lights.ogg harbour_lights_frequencies.png THEME.svg RONDO.svg night_market_fitted.svg \
  "$root/docs/"
