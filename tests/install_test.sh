#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs each installed tool once.
#   install_test.sh BUILD_DIR EXAMPLE.MID VERSION
set -euo pipefail
build=$1
example=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for tool in notepack sngdump midiprep; do
  [ -x "$prefix/bin/$tool" ] || { echo "missing: bin/$tool"; exit 1; }
  page="$prefix/share/man/man1/$tool.1.gz"
  [ -f "$page" ] || { echo "missing: share/man/man1/$tool.1.gz"; exit 1; }
  if zcat "$page" | grep -q '@VERSION@'; then echo "$tool.1: version not filled in"; exit 1; fi
  if command -v groff >/dev/null; then
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$tool.1: $warnings"; exit 1; }
  fi
done
[ -f "$prefix/lib/notepack/notepack-audio.so" ] || { echo "missing: lib/notepack/notepack-audio.so"; exit 1; }
for doc in copyright changelog.Debian.gz; do
  [ -f "$prefix/share/doc/notepack/$doc" ] || { echo "missing: share/doc/notepack/$doc"; exit 1; }
done

cd "$prefix"
cp "$example" THEME.MID
"$prefix/bin/midiprep" THEME.MID PREP.MID 2>midiprep.err
"$prefix/bin/notepack" PREP.MID >notepack.log
grep -q -- '- META: end track$' notepack.log || { echo "notepack: no end of track"; exit 1; }
"$prefix/bin/sngdump" --midi THEME.MID PREP.SNG >sngdump.out
grep -q '^  note records compared: 44$' sngdump.out || { cat sngdump.out; exit 1; }
# The installed sngdump finds its audio module where it was installed, and
# writes the same sound as the build.
"$prefix/bin/sngdump" --wav INSTALLED.wav PREP.SNG 2>sngdump.err || { cat sngdump.err; exit 1; }
"$build/sngdump" --wav BUILT.wav PREP.SNG 2>/dev/null
cmp -s INSTALLED.wav BUILT.wav || { echo "sngdump --wav: the installed tool's sound differs"; exit 1; }
for tool in sngdump midiprep; do
  [ "$("$prefix/bin/$tool" --version)" = "$tool $version" ] || { echo "$tool --version"; exit 1; }
done
echo "installed and ran: notepack, sngdump, midiprep $version"
