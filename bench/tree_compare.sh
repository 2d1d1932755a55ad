#!/usr/bin/env bash
# Times dravik-tree side by side with the tools a user would otherwise reach for, on three
# workloads in the page cache: a copy of a system include tree, 1,000 files of 1 MiB and 20,000
# files of 1 to 5 bytes. Prints, as Markdown, the median times, the three targets, the scaling of
# dravik-tree from 1 to N threads and its peak memory on 200,000 files; checks its output against
# dravik's lines and with dravik -c, and ends with status 1 when they disagree.
#
# Usage: bench/tree_compare.sh > results.md
#        (RUNS=n runs per command, JOBS=n threads instead of nproc, BUILD_DIR=dir for another
#         build, INCLUDE=dir to copy instead of /usr/include)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
runs="${RUNS:-5}"
jobs="${JOBS:-$(nproc)}"
include_source="${INCLUDE:-/usr/include}"
export LC_ALL=C

missing=()
for tool_package in hyperfine:hyperfine hashdeep:hashdeep b3sum:b3sum /usr/bin/time:time; do
  command -v "${tool_package%%:*}" >/dev/null 2>&1 || missing+=("${tool_package#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target dravik dravik-tree >/dev/null
# The timed commands, docs/parallel-check.sh among them, find the two programs of this build.
export PATH="$build/tree:$build/tool:$PATH"
recipe="$(printf %q "$root/docs/parallel-check.sh")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
note() { echo "$*" >&2; }

note "making the workloads in $work"
# Regular files and directories only, and no file name holding "*" or "?" (which dravik would
# expand), so that every tool reads the same files.
mkdir "$work/include"
cp -R "$include_source/." "$work/include"
find "$work/include" ! -type f ! -type d -delete
find "$work/include" -type f -name '*[*?]*' -delete
mkdir "$work/mib"
head -c 1000M /dev/urandom | split -b 1M -a 4 -d - "$work/mib/m"
mkdir "$work/tiny"
(cd "$work/tiny" && awk 'BEGIN { for (i = 1; i <= 20000; i++) {
  f = sprintf("t%05d", i); printf "%d", i > f; close(f) } }')
# For peak memory: 200,000 files in one directory, and 200,000 spread over the 1,024 leaves of a
# binary tree 10 levels deep.
mkdir "$work/flat"
(cd "$work/flat" && awk 'BEGIN { for (i = 0; i < 200000; i++) {
  f = sprintf("f%06d", i); printf "%d", i % 1000 > f; close(f) } }')
mkdir -p "$work"/deep/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}
(cd "$work/deep" && awk 'BEGIN { for (i = 0; i < 200000; i++) {
  p = ""; for (b = 0; b < 10; b++) p = p (int((i % 1024) / 2 ^ b) % 2) "/"
  f = p "f" i; printf "%d", i % 1000 > f; close(f) } }')
find "$work" -type f -print0 | xargs -0 cat >/dev/null

files_of() { find "$1" -type f | wc -l; }
megabytes_of() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.2f", s / 1e6 }'; }

# Median wall seconds of each "name" "command" pair, timed side by side in one hyperfine run from
# inside DIR, and its mean processor seconds (user and system); stored in median["DIR|name"] and
# cpu["DIR|name"]. Standard output goes to a file, as a check file's would.
declare -A median cpu
time_side_by_side() {
  local dir="$1" csv="$work/timing.csv" arguments=()
  shift
  while [ $# -gt 0 ]; do
    arguments+=(-n "$1" "$2")
    shift 2
  done
  if ! (cd "$work/$dir" && hyperfine --style none --shell bash --warmup 1 --runs "$runs" \
    --output "$work/output" --export-csv "$csv" "${arguments[@]}" >/dev/null \
    2>"$work/hyperfine.log"); then
    cat "$work/hyperfine.log" >&2
    exit 1
  fi
  while IFS=, read -r name seconds processor_seconds; do
    median["$dir|$name"]="$seconds"
    cpu["$dir|$name"]="$processor_seconds"
  done < <(awk -F, 'NR > 1 { print $1 "," $4 "," $5 + $6 }' "$csv")
}

# Every command runs from inside the workload's directory on ".", so that each name begins with
# "./" and none is taken for an option. xargs -s gives each tool all names in one process.
names="find . -type f -print0 | xargs -0 -s 1000000"
peers=("dravik-tree -j $jobs" "find | xargs dravik" "dravik '*'" "sha256sum" "hashdeep -j $jobs"
  "b3sum" "parallel-check.sh $jobs")
for dir in include mib tiny; do
  note "timing $dir"
  one_directory=()
  if [ "$dir" != include ]; then one_directory=("dravik '*'" "dravik '*'"); fi
  time_side_by_side "$dir" \
    "dravik-tree -j $jobs" "dravik-tree -j $jobs ." \
    "find | xargs dravik" "$names dravik" \
    "${one_directory[@]}" \
    "sha256sum" "$names sha256sum" \
    "hashdeep -j $jobs" "hashdeep -c sha256 -r -j $jobs ." \
    "b3sum" "$names b3sum" \
    "parallel-check.sh $jobs" "bash $recipe . $jobs"
done

thread_counts=()
for j in 1 2 4 8; do
  if [ "$j" -lt "$jobs" ]; then thread_counts+=("$j"); fi
done
thread_counts+=("$jobs")
for dir in include mib; do
  note "scaling on $dir"
  pairs=()
  for j in "${thread_counts[@]}"; do pairs+=("threads $j" "dravik-tree -j $j ."); done
  time_side_by_side "$dir" "${pairs[@]}"
done

note "peak memory"
declare -A peak_kib
for dir in flat deep; do
  peak_kib[$dir]="$(cd "$work/$dir" &&
    /usr/bin/time -f %M dravik-tree -j "$jobs" . 2>&1 >/dev/null | tail -n 1)"
done

note "checking the output"
declare -A verdict
failed=0
for dir in include mib tiny; do
  list="$work/$dir.chk"
  (cd "$work/$dir" && dravik-tree -j "$jobs" . >"$list" &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 dravik >"$list.dravik")
  check_status=0
  (cd "$work/$dir" && dravik -c "$list" >"$list.ok") || check_status=$?
  ok_lines="$(grep -c '^OK: ' "$list.ok" || true)"
  if ! cmp -s "$list" "$list.dravik"; then
    verdict[$dir]="differs from find | sort | xargs dravik"
    failed=1
  elif [ "$check_status" -ne 0 ] || [ "$ok_lines" -ne "$(files_of "$work/$dir")" ]; then
    verdict[$dir]="dravik -c: status $check_status, $ok_lines OK of $(files_of "$work/$dir")"
    failed=1
  else
    verdict[$dir]="same as dravik's lines, all OK"
  fi
done

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors," \
  "$(uname -sr); $runs runs, warm cache."
echo
# A "|" in a peer's name would end its cell.
echo "| workload | files | MB | $(printf '%s | ' "${peers[@]//|/\\|}")output |"
echo "|---|---|---|$(printf -- '---|%.0s' "${peers[@]}")---|"
declare -A label=([include]="copy of $include_source" [mib]="1,000 files of 1 MiB"
  [tiny]="20,000 files of 1-5 bytes")
for dir in include mib tiny; do
  row="| ${label[$dir]} | $(files_of "$work/$dir") | $(megabytes_of "$work/$dir") |"
  for peer in "${peers[@]}"; do
    seconds="${median["$dir|$peer"]:-}"
    if [ -n "$seconds" ]; then row+="$(printf ' %.3f s |' "$seconds")"; else row+=" – |"; fi
  done
  echo "$row ${verdict[$dir]} |"
done

echo
echo "| target | ratio | |"
echo "|---|---|---|"
target() {
  local text="$1" seconds="$2" reference="$3" limit="$4"
  awk -v t="$text" -v s="$seconds" -v r="$reference" -v l="$limit" 'BEGIN {
    printf "| %s | %.3f (%.4f / %.4f s) | %s |\n", t, s / r, s, r, (s / r <= l ? "met" : "NOT met") }'
}
tree_peer="dravik-tree -j $jobs"
target "include tree: at most 0.6 x hashdeep -j $jobs" "${median["include|$tree_peer"]}" \
  "${median["include|hashdeep -j $jobs"]}" 0.6
target "1,000 x 1 MiB: at most 1.10 x (dravik '*') / $jobs" "${median["mib|$tree_peer"]}" \
  "$(awk -v s="${median["mib|dravik '*'"]}" -v j="$jobs" 'BEGIN { print s / j }')" 1.10
awk -v t="${cpu["mib|$tree_peer"]}" -v d="${cpu["mib|dravik '*'"]}" \
  'BEGIN { printf "| processor time on 1,000 x 1 MiB, dravik-tree / dravik | %.3f (%.3f / %.3f s) | |\n",
           t / d, t, d }'
target "20,000 tiny files: at most 0.3 x dravik '*'" "${median["tiny|$tree_peer"]}" \
  "${median["tiny|dravik '*'"]}" 0.3

echo
echo "| dravik-tree | include tree | speed-up | 1,000 x 1 MiB | speed-up | speed-up per thread |"
echo "|---|---|---|---|---|---|"
for j in "${thread_counts[@]}"; do
  awk -v j="$j" -v i="${median["include|threads $j"]}" -v i1="${median["include|threads 1"]}" \
    -v m="${median["mib|threads $j"]}" -v m1="${median["mib|threads 1"]}" 'BEGIN {
    printf "| -j %d | %.3f s | %.2f | %.3f s | %.2f | %.2f |\n", j, i, i1 / i, m, m1 / m, m1 / m / j }'
done

echo
echo "| peak resident memory of dravik-tree -j $jobs (target: at most 65536 KiB) | KiB |"
echo "|---|---|"
echo "| 200,000 files in one directory | ${peak_kib[flat]} |"
echo "| 200,000 files in a tree 10 levels deep | ${peak_kib[deep]} |"
exit "$failed"
