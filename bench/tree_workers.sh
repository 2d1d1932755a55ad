#!/usr/bin/env bash
# Times dravik-tree with 1 thread, one per processor and 1024 threads on 1,000,000 tiny files in
# the page cache (a tree of 100 x 10 directories of 1,000 files of 1 to 3 bytes each), where the
# walk outruns any number of workers: threads beyond the processors must cost nothing there.
# Prints, as Markdown, hyperfine's median wall time and mean processor time (user and system) of
# each, and the target: -j 1024 within 1.2 x the wall time of -j N, N the number of processors.
# Checks that every run writes the same lines, and ends with status 1 if not or if the target is
# missed.
#
# Usage: bench/tree_workers.sh > results.md
#        (RUNS=n runs per command, default 5; FILES=n files instead of 1,000,000, a multiple of
#         1,000; BUILD_DIR=dir for another build; BASELINE=path of another dravik-tree to time
#         beside this one, such as the build before a change)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
runs="${RUNS:-5}"
files="${FILES:-1000000}"
baseline="${BASELINE:-}"
processors="$(nproc)"
export LC_ALL=C

. "$root/bench/tree_setup.sh" hyperfine
tree="$tree_tool"

note "making $files files in $work/tiny"
mkdir "$work/tiny"
(cd "$work/tiny" && awk -v n="$files" 'BEGIN {
  for (a = 0; a * 10000 < n; a++) {
    system("mkdir d" a)
    for (b = 0; b < 10 && (a * 10 + b) * 1000 < n; b++) {
      d = "d" a "/e" b; system("mkdir " d)
      for (c = 0; c < 1000; c++) { f = d "/f" c; printf "%d", c > f; close(f) }
    }
  } }')
find "$work/tiny" -type f -print0 | xargs -0 cat >/dev/null

# "label" "program" pairs, each timed at -j 1, -j N and -j 1024 from inside the tree on ".",
# standard output to a file.
programs=("this build" "$tree")
if [ -n "$baseline" ]; then programs+=("baseline" "$baseline"); fi
arguments=()
for ((i = 0; i < ${#programs[@]}; i += 2)); do
  for j in 1 "$processors" 1024; do
    arguments+=(-n "${programs[i]}|$j" "$(printf %q "${programs[i + 1]}") -j $j .")
  done
done
note "timing"
if ! (cd "$work/tiny" && hyperfine --style none --warmup 1 --runs "$runs" \
  --output "$work/output" --export-csv "$work/timing.csv" "${arguments[@]}" >/dev/null \
  2>"$work/hyperfine.log"); then
  cat "$work/hyperfine.log" >&2
  exit 1
fi
declare -A median cpu
while IFS=, read -r name seconds processor_seconds; do
  median["$name"]="$seconds"
  cpu["$name"]="$processor_seconds"
done < <(awk -F, 'NR > 1 { print $1 "," $4 "," $5 + $6 }' "$work/timing.csv")

note "checking the output"
failed=0
(cd "$work/tiny" && "$tree" -j 1 . >"$work/one.chk")
for ((i = 0; i < ${#programs[@]}; i += 2)); do
  for j in "$processors" 1024; do
    (cd "$work/tiny" && "${programs[i + 1]}" -j "$j" . >"$work/many.chk")
    if ! cmp -s "$work/one.chk" "$work/many.chk"; then
      note "${programs[i]} -j $j differs from -j 1"
      failed=1
    fi
  done
done
if [ "$(wc -l <"$work/one.chk")" -ne "$files" ]; then
  note "-j 1 wrote $(wc -l <"$work/one.chk") lines for $files files"
  failed=1
fi

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $processors processors," \
  "$(uname -sr); $files files; $runs runs after one warm-up, warm cache."
echo
echo "| dravik-tree | -j | wall (median) | processor (mean) | wall / -j $processors |"
echo "|---|---|---|---|---|"
for ((i = 0; i < ${#programs[@]}; i += 2)); do
  label="${programs[i]}"
  for j in 1 "$processors" 1024; do
    awk -v l="$label" -v j="$j" -v s="${median["$label|$j"]}" -v c="${cpu["$label|$j"]}" \
      -v r="${median["$label|$processors"]}" \
      'BEGIN { printf "| %s | %d | %.3f s | %.3f s | %.2f |\n", l, j, s, c, s / r }'
  done
done
echo
awk -v s="${median["this build|1024"]}" -v r="${median["this build|$processors"]}" \
  -v p="$processors" 'BEGIN {
  met = s / r <= 1.2
  printf "Target: -j 1024 within 1.2 x -j %d: %.3f (%.3f / %.3f s), %s\n", p, s / r, s, r,
    (met ? "met" : "NOT met")
  exit !met }' || failed=1
exit "$failed"
