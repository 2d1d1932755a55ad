#!/usr/bin/env bash
# Times dravik side by side with sha256sum, md5sum and b2sum on the same files: one large cached
# file, and directories of 5,000, 10,000 and 20,000 small files, named on the command line, given
# as a "*" pattern that dravik expands itself, and verified from a check file. Prints medians,
# ratios against dravik and peak memory.
#
# Usage: bench/compare.sh   (RUNS=n runs per command, SMALL_SIZE=bytes per small file,
#                            BUILD_DIR=dir for another build, BASELINE=path of another dravik
#                            executable to time beside this one, e.g. an older commit's)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
runs="${RUNS:-5}"
small_size="${SMALL_SIZE:-1024}"
small_counts=(5000 10000 20000)
baseline="${BASELINE:-}"

bash "$root/.ci/install-missing.sh" hyperfine time >/dev/null

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVIK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j --target dravik engine_bench >/dev/null
dravik="$build/tool/dravik"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== machine"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'
echo "$(nproc) processors, $(uname -sr)"

echo "== making files in $work"
head -c 256M /dev/urandom >"$work/big.bin"
cat "$work/big.bin" >/dev/null
for count in "${small_counts[@]}"; do
  mkdir "$work/small$count"
  head -c $((count * small_size)) /dev/urandom |
    split -b "$small_size" -a 5 -d - "$work/small$count/f"
  (cd "$work/small$count" && "$dravik" '*' >"$work/list$count.txt" &&
    sha256sum ./* >"$work/sha$count.txt")
  cat "$work/small$count"/* >/dev/null
done

# Median wall seconds of one command, run through a shell so that "*" can be expanded by it.
median_seconds() {
  local dir="$1" command="$2" csv="$work/timing.csv"
  (cd "$dir" && hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$csv" \
    "$command" >/dev/null 2>>"$work/hyperfine.log")
  awk -F, 'NR == 2 { print $4 }' "$csv"
}

# Prints the row of the baseline build: its median seconds, and dravik's time as a ratio of it.
baseline_row() {
  local label="$1" seconds="$2" dravik_seconds="$3"
  awk -v l="$label" -v s="$seconds" -v d="$dravik_seconds" \
    'BEGIN { printf "  %-34s %9.4f s   dravik takes %.3fx of it\n", l, s, d / s }'
}

# Prints one table row: label, median seconds, and the ratio of the time to dravik's time.
row() {
  local label="$1" seconds="$2" reference="$3"
  awk -v l="$label" -v s="$seconds" -v r="$reference" \
    'BEGIN { printf "  %-34s %9.4f s   %6.2fx dravik\n", l, s, s / r }'
}

echo "== one 256 MiB file"
big_dravik="$(median_seconds "$work" "$dravik big.bin")"
row "dravik big.bin" "$big_dravik" "$big_dravik"
if [ -n "$baseline" ]; then
  baseline_row "baseline big.bin" "$(median_seconds "$work" "$baseline big.bin")" "$big_dravik"
fi
for tool in sha256sum md5sum b2sum; do
  row "$tool big.bin" "$(median_seconds "$work" "$tool big.bin")" "$big_dravik"
done
absorb_bytes_per_second="$("$build/bench/engine_bench" --benchmark_filter=absorb_block \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
  2>/dev/null | awk -F, '/absorb_block_median/ { print $6 }')"
awk -v t="$big_dravik" -v b="$absorb_bytes_per_second" 'BEGIN {
  m = 268435456 / t
  printf "  dravik %.1f MB/s, block call %.1f MB/s: %.3f of the block call\n", m / 1e6, b / 1e6, m / b
}'

echo "== small files of $small_size bytes (per-file times in microseconds)"
declare -A per_file
for count in "${small_counts[@]}"; do
  dir="$work/small$count"
  names="$(median_seconds "$dir" "$dravik ./*")"
  pattern="$(median_seconds "$dir" "$dravik '*'")"
  check="$(median_seconds "$dir" "$dravik -c $work/list$count.txt")"
  sha_names="$(median_seconds "$dir" "sha256sum ./*")"
  sha_check="$(median_seconds "$dir" "sha256sum -c $work/sha$count.txt")"
  echo " $count files"
  row "dravik names" "$names" "$names"
  row "dravik \"*\"" "$pattern" "$names"
  row "dravik -c list" "$check" "$check"
  row "sha256sum names" "$sha_names" "$names"
  row "sha256sum -c" "$sha_check" "$check"
  if [ -n "$baseline" ] && [ "$count" -eq 20000 ]; then
    baseline_row "baseline names" "$(median_seconds "$dir" "$baseline ./*")" "$names"
    baseline_row "baseline \"*\"" "$(median_seconds "$dir" "$baseline '*'")" "$pattern"
    baseline_row "baseline -c list" "$(median_seconds "$dir" "$baseline -c $work/list$count.txt")" \
      "$check"
  fi
  if [ "$count" -eq 20000 ]; then
    for tool in md5sum b2sum; do
      row "$tool names" "$(median_seconds "$dir" "$tool ./*")" "$names"
    done
  fi
  per_file[$count]="$(awk -v c="$count" -v a="$names" -v b="$pattern" -v k="$check" \
    -v s="$sha_names" -v sc="$sha_check" \
    'BEGIN { printf "%8.2f %8.2f %8.2f %8.2f %8.2f", a / c * 1e6, b / c * 1e6, k / c * 1e6,
             s / c * 1e6, sc / c * 1e6 }')"
done
echo " per file:   names  \"*\"      -c   sha256sum  sha256sum -c"
for count in "${small_counts[@]}"; do
  echo "  $count  ${per_file[$count]}"
done

echo "== peak memory (maximum resident set, KiB)"
peak_kib() {
  local dir="$1"
  shift
  (cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
}
dir20000="$work/small20000"
printf "  %-12s %10s %12s %10s\n" "" big.bin "20000 names" "-c list"
for tool in "$dravik" sha256sum md5sum b2sum; do
  big="$(peak_kib "$work" "$tool" big.bin)"
  names="$(cd "$dir20000" && /usr/bin/time -f %M sh -c "exec $tool ./*" 2>&1 >/dev/null | tail -n 1)"
  case "$tool" in
    "$dravik") check="$(peak_kib "$dir20000" "$dravik" -c "$work/list20000.txt")" ;;
    sha256sum) check="$(peak_kib "$dir20000" sha256sum -c "$work/sha20000.txt")" ;;
    *) check="-" ;;
  esac
  printf "  %-12s %10s %12s %10s\n" "$(basename "$tool")" "$big" "$names" "$check"
done
