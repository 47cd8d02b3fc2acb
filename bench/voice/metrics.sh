#!/usr/bin/env bash
# Measures the default voice on a word list:
#  - how `fala --stats` serves every unit name the words ask for (found, which
#    fallback, noise, silent);
#  - how often the stressed vowel of the rules agrees with espeak-ng's.
# Usage: metrics.sh FALA STRESS_COMPARE [WORDLIST] [OUTDIR]
set -euo pipefail
fala=$1
compare=$2
words=${3:-/usr/share/dict/brazilian}
out=${4:-$(dirname "$fala")/../voice-metrics}
mkdir -p "$out"
# The shipped settings, whatever the user has.
export XDG_CONFIG_HOME="$out/config"
mkdir -p "$XDG_CONFIG_HOME"

echo "word list: $words ($(wc -l < "$words") words)"
echo "== unit names (fala --silent --stats)"
"$fala" --silent --stats < "$words" | tee "$out/stats.txt"
echo "== stress (fala --phonemes against espeak-ng -v pt-br -q -x)"
"$fala" --phonemes < "$words" > "$out/phonemes.txt"
sed 's/$/./' "$words" | espeak-ng -v pt-br -q -x > "$out/espeak.txt"
"$compare" "$out/phonemes.txt" "$out/espeak.txt" "$words" > "$out/stress.txt"
grep -v '^differs:' "$out/stress.txt"
echo "(words that differ: $out/stress.txt)"
