#!/bin/sh
# The rule-based TTS over a whole word list: filler lines per thousand words
# and the diphones mbrola (br4) does not know in the MBROLA input.
#   bench/tts/wordlist.sh <build>/bin/fala [/usr/share/dict/brazilian]
set -eu
fala=$1
list=${2:-/usr/share/dict/brazilian}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The shipped settings, not the user's.
export XDG_CONFIG_HOME="$work/config"
"$fala" --mbrola <"$list" >"$work/lines.pho"
words=$(grep -c . "$list")
fillers=$(grep -c -E '^(y|_) 50$' "$work/lines.pho" || true)
grep -v '^;' "$work/lines.pho" | grep . >"$work/input.pho"
mbrola -e /usr/share/mbrola/br4/br4 "$work/input.pho" "$work/out.raw" 2>"$work/warnings" || true
unknown=$(grep -c unknown "$work/warnings" || true)
echo "words: $words"
echo "MBROLA lines: $(wc -l <"$work/input.pho")"
echo "filler lines: $fillers ($(awk -v f="$fillers" -v w="$words" 'BEGIN{printf "%.1f", 1000*f/w}') per 1000 words)"
echo "unknown diphones reported by mbrola: $unknown"
grep unknown "$work/warnings" | sed 's/,.*//' | sort | uniq -c | sort -rn | head -10
