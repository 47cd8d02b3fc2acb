#!/usr/bin/env bash
# Measures the rules of the rule-based TTS on a word list:
#  - the diphones the words ask for that the br4 voice lacks;
#  - how often the stressed vowel agrees with espeak-ng -v pt-br.
# Usage: metrics.sh TTS_WORDS STRESS_COMPARE ILVARTTS_DIR [WORDLIST] [OUTDIR]
set -euo pipefail
words_tool=$1
compare=$2
data=$3
words=${4:-/usr/share/dict/brazilian}
out=${5:-$(dirname "$words_tool")/tts-text-metrics}
mkdir -p "$out"

echo "word list: $words ($(wc -l < "$words") words)"
echo "== diphones br4 lacks"
"$words_tool" "$data" --missing < "$words" > "$out/missing.txt"
head -25 "$out/missing.txt"
echo "== stress (against espeak-ng -v pt-br -q -x)"
"$words_tool" "$data" --stress < "$words" > "$out/stress-mine.txt"
if [ ! -s "$out/espeak.txt" ] || [ "$words" -nt "$out/espeak.txt" ]; then
  split -n l/8 -d "$words" "$out/chunk."
  for chunk in "$out"/chunk.0?; do
    sed 's/$/./' "$chunk" | espeak-ng -v pt-br -q -x > "$chunk.x" &
  done
  wait
  cat "$out"/chunk.0?.x > "$out/espeak.txt"
  rm -f "$out"/chunk.0?*
fi
"$compare" "$out/stress-mine.txt" "$out/espeak.txt" "$words" > "$out/stress.txt"
grep -v '^differs:' "$out/stress.txt"
echo "(words that differ: $out/stress.txt)"
