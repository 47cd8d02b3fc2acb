#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan) and runs
# each on its seed corpus.
#
# Usage: scripts/fuzz.sh [-t seconds] [-r runs] [-j jobs] [target ...]
#   -t  time per target (default 600)
#   -r  stop a target after this many runs as well (default: no limit)
#   -j  targets run at once (default: half the processors, at most 8)
#   targets: names as in fuzz/*.cpp (default: all)
#
# A target's dictionary, fuzz/<target>.dict, is used when there is one.
# The build goes to $FUZZ_BUILD_DIR (default build-fuzz). New inputs each
# target finds are kept in <build>/fuzz-corpus/<target> for the next run;
# findings go to <build>/fuzz-findings. Any finding makes the exit status 1,
# with the sanitizer's report and the input that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
runs=-1
jobs=$(($(nproc) / 2))
[ "$jobs" -gt 8 ] && jobs=8
[ "$jobs" -lt 1 ] && jobs=1
while getopts "t:r:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '4,9p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="${FUZZ_CC:-clang}" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
  -DTIRVAN_FUZZ=ON -DTIRVAN_TESTS=OFF -DTIRVAN_DATA=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    [ "$name" = harness ] || targets+=("$name")
  done
fi

symbolizer=$(command -v llvm-symbolizer || ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | head -n1 || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

logs=$build/fuzz-logs
findings=$build/fuzz-findings
mkdir -p "$logs" "$findings"

run_target() {
  local name=$1 program=$build/bin/fuzz_$1
  local corpus=$build/fuzz-corpus/$name
  local seeds=() options=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  [ -f "fuzz/$name.dict" ] && options=(-dict="fuzz/$name.dict")
  mkdir -p "$corpus"
  rm -f "$findings/$name"-*
  # The time limit is libFuzzer's own; the outer one only catches a hang
  # that libFuzzer cannot end itself.
  timeout -k 10 $((seconds + 120)) "$program" -max_total_time="$seconds" -runs="$runs" \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 "${options[@]}" \
    -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1
  echo $? >"$logs/$name.status"
}

# Runs, coverage and features from a target's log.
summary() {
  local log=$logs/$1.log
  local executed cov ft
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n1 | cut -d' ' -f2)
  printf '%-12s runs %-10s cov %-6s ft %-6s' "$1" "${executed:-?}" "${cov:-?}" "${ft:-?}"
}

for name in "${targets[@]}"; do
  [ -x "$build/bin/fuzz_$name" ] || { echo "no fuzz target $name" >&2; exit 2; }
done
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  rm -f "$logs/$name.status"
  (set +e; run_target "$name") &
done
wait

failed=0
for name in "${targets[@]}"; do
  code=$(cat "$logs/$name.status" 2>/dev/null || echo "?")
  if [ "$code" = 0 ]; then
    echo "$(summary "$name") clean"
    continue
  fi
  failed=1
  echo "$(summary "$name") FOUND A FAULT (exit $code)"
  echo "---- $name: the report"
  grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED|RELOAD)' "$logs/$name.log" | tail -n 60
  for input in "$findings/$name"-*; do
    [ -e "$input" ] || continue
    echo "---- $name: the input $input ($(wc -c <"$input") bytes), reproduce with:"
    echo "     $build/bin/fuzz_$name $input"
    head -c 512 "$input" | od -A d -t x1z -v
  done
done
exit $failed
