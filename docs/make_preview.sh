#!/usr/bin/env bash
# Remakes the sound preview in docs/: the tune written in ABC notation,
# turned into MIDI by abc2midi, prepared by midiprep, converted by notepack,
# rendered by sngdump --wav; then the spectrogram of the sound by sox.
#   docs/make_preview.sh [BUILD_DIR]      (build/ by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root/docs/harbour_lights.abc" "$work/"
cd "$work"
abc2midi harbour_lights.abc -o harbour_lights.mid >/dev/null
"$build/midiprep" harbour_lights.mid HARBOUR.MID 2>/dev/null
"$build/notepack" HARBOUR.MID >/dev/null
"$build/sngdump" --summary --wav harbour_lights.ogg HARBOUR.SNG |
  sed -n '/^summary:/,$p'
sox harbour_lights.ogg -n spectrogram -x 900 -y 257 -z 100 -t "Harbour Lights, sngdump --wav" \
  -o harbour_lights_frequencies.png
cp harbour_lights.ogg harbour_lights_frequencies.png "$root/docs/"
