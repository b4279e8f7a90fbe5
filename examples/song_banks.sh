#!/bin/sh
# The parts of examples/Makefile that look at all songs at once: the check
# of the song files' names, the summary of a prepared song, the placing of
# the songs in the banks of the cartridge, and the table and include file
# made from the linked image's labels. POSIX sh and awk only, so that it runs
# wherever make and the assemblers run.
#
#   song_banks.sh names DIR              a refusal line, or nothing when all names are good
#   song_banks.sh prepared REPORT        the one-line summary of midiprep's report
#   song_banks.sh place MAP FIRST NAME...
#       in the songs' folder: NAME.SNG of every song, in the order given,
#       placed first-fit in banks; writes songs.cfg, SONGBANKn.s, songs.banks
#   song_banks.sh report NAME...
#       in the songs' folder, after the link: writes songs.inc from songs.lbl
#       and prints the table of the songs
set -u
LC_ALL=C
export LC_ALL

# The MIDI files of DIR, one base name a line.
song_files() {
  for file in "$1"/*.mid "$1"/*.MID "$1"/*.midi; do
    [ -e "$file" ] && printf '%s\n' "${file##*/}"
  done
}

names() {
  song_files "$1" | awk '
    {
      name = $0
      sub(/\.[^.]*$/, "", name)
      if (name !~ /^[A-Za-z0-9_]+$/) { bad = bad " '\''" $0 "'\''"; next }
      label = toupper(name)
      if (label in first) {
        if (!(label in clash)) { clash[label] = "'\''" first[label] "'\''"; order[++n] = label }
        clash[label] = clash[label] " '\''" $0 "'\''"
      } else {
        first[label] = $0
      }
    }
    END {
      if (bad != "") {
        print "song files whose names are not assembler symbols (letters, digits and underscores):" bad
      } else if (n > 0) {
        line = "song files that would get the same label:"
        for (i = 1; i <= n; ++i) line = line (i > 1 ? ";" : "") " song_" order[i] " from " clash[order[i]]
        print line
      }
    }'
}

# midiprep writes "midiprep: wrote FILE: COUNTS" last, "midiprep: fit into
# ..." first when it fitted the song, and "midiprep: end: a rest of S s kept
# after the last note; ..." when the song ends later than its last note, so
# that a long rest shows in the build's log.
prepared() {
  awk '
    /^midiprep: fit into / { fit = "; " substr($0, 11) }
    /^midiprep: end: a rest / { rest = "; " substr($0, 16); sub(/;[^;]*$/, "", rest) }
    /^midiprep: wrote / { wrote = $0; sub(/^midiprep: wrote [^:]*: /, "", wrote) }
    END { print wrote fit rest }' "$1"
}

place() {
  mapping=$1
  first_bank=$2
  shift 2
  case $mapping in
  lorom) bank_size=32768 origin=32768 ;;
  hirom) bank_size=65536 origin=0 ;;
  *)
    echo "MAPPING must be lorom or hirom, not '$mapping'" >&2
    return 1
    ;;
  esac
  rm -f SONGBANK*.s SONGBANK*.o songs.banks
  # The size of a song is the count of the bytes of its DB lines.
  for name in "$@"; do
    printf '%s ' "$name"
    awk '$1 == "DB" { n += split($2, b, ",") } END { print n + 0 }' "$name.SNG"
  done | awk -v size="$bank_size" -v origin="$origin" -v first="$first_bank" -v mapping="$mapping" '
    function number(text,    value, i) {
      text = tolower(text)
      if (text !~ /^0x/) return text + 0
      value = 0
      for (i = 3; i <= length(text); ++i) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    BEGIN { base = number(first) }
    {
      if ($2 > size) {
        hint = mapping == "lorom" ? "; MAPPING=hirom gives banks of 65536" : ""
        printf "song %s: %d bytes, more than a bank holds (%d bytes%s)\n", $1, $2, size, hint > "/dev/stderr"
        failed = 1
        exit 1
      }
      for (b = 0; b < banks && used[b] + $2 > size; ++b) continue
      if (b == banks) ++banks
      used[b] += $2
      songs[b] = songs[b] " " $1
    }
    END {
      if (failed) exit 1
      cfg = "songs.cfg"
      printf "# ld65: the songs in %d %s banks of %d bytes, each song whole in one bank.\n", banks, mapping, size > cfg
      print "# Made by examples/Makefile from the sizes of the songs; do not edit." > cfg
      print "MEMORY {" > cfg
      for (b = 0; b < banks; ++b) {
        printf "    BANK%d: start = $%06X, size = $%X, fill = yes, file = %%O;\n", b, (base + b) * 65536 + origin, size > cfg
      }
      print "}" > cfg
      print "SEGMENTS {" > cfg
      for (b = 0; b < banks; ++b) printf "    SONGBANK%d: load = BANK%d, type = ro;\n", b, b > cfg
      print "}" > cfg
      for (b = 0; b < banks; ++b) {
        s = "SONGBANK" b ".s"
        printf "; The songs of bank %d of songs.bin. Made by examples/Makefile; do not edit.\n", b > s
        print ".p816" > s
        print ".feature labels_without_colons" > s
        print ".define DB .byte" > s
        printf ".segment \"SONGBANK%d\": far\n", b > s
        n = split(songs[b], names, " ")
        for (i = 1; i <= n; ++i) {
          printf ".export song_%s, song_%s_end\n", names[i], names[i] > s
          printf ".include \"%s.SNG\"\n", names[i] > s
          printf "song_%s_end:\n", names[i] > s
        }
        print "SONGBANK" b > "songs.banks"
      }
      printf "%d %s bank%s of %d bytes\n", banks, mapping, banks == 1 ? "" : "s", size
    }'
}

report() {
  for name in "$@"; do
    printf 'song %s\n' "$name"
    sed -n 's/^midiprep: /prep /p' "$name.prep.txt"
    sed -n -e 's/^  length: /timing length: /p' -e 's/^  note-ons per channel: /timing notes: /p' "$name.timing"
  done | awk '
    function number(hex,    value, i) {
      value = 0
      hex = tolower(hex)
      for (i = 1; i <= length(hex); ++i) value = value * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      return value
    }
    FILENAME == "songs.lbl" { at[substr($3, 2)] = number($2); next }
    $1 == "song" { name = $2; order[++n] = name; peak[name] = "-"; kept[name] = "-"; next }
    /^prep fit into / {
      peak[name] = $7 + 0
      if ($0 ~ /already fits/) kept[name] = "100.0%"
      next
    }
    /^prep peak polyphony: / { if (peak[name] == "-") peak[name] = $4; next }
    /^prep sounding time kept: / { kept[name] = $5; next }
    /^timing length: / { units[name] = $3; time[name] = $7; gsub(/[()]/, "", time[name]); next }
    /^timing notes: / {
      for (i = 4; i <= NF; i += 2) notes[name] += $i
      next
    }
    END {
      inc = "songs.inc"
      print "; The songs of songs.bin, for ca65: .include \"songs.inc\". Made by" > inc
      print "; examples/Makefile after the link; do not edit. For each song NAME:" > inc
      print ";   song_NAME_bank    the bank that holds the song" > inc
      print ";   song_NAME_addr    its address in that bank (16 bits)" > inc
      print ";   song_NAME_size    its size in bytes, up to song_NAME_end" > inc
      print ";   song_NAME_length  its length in driver units of 3 ms" > inc
      row = "%-14s %6s %16s %19s %7s %21s %5s\n"
      printf row, "song", "notes", "peak before fit", "sounding time kept", "bytes", "length (3 ms units)", "bank"
      for (k = 1; k <= n; ++k) {
        s = order[k]
        start = at["song_" s]
        size = at["song_" s "_end"] - start
        bank = int(start / 65536)
        total += size
        banks[bank] = 1
        printf "song_%s_bank = $%02X\nsong_%s_addr = $%04X\nsong_%s_size = %d\nsong_%s_length = %d\n", s, bank, s, start % 65536, s, size, s, units[s] > inc
        printf row, s, notes[s], peak[s], kept[s], size, units[s] " (" time[s] ")", sprintf("$%02X", bank)
      }
      for (b in banks) ++used
      printf "%d songs, %d bytes, in %d bank%s\n", n, total, used, used == 1 ? "" : "s"
    }' songs.lbl -
}

command=$1
shift
"$command" "$@"
