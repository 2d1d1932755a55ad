#!/usr/bin/env bash
# Times dravik-tree --update against a full generation on a tree of 200,000 files in the page
# cache: the update of a check file after 10 files were added, the same update with nothing left
# to add, and the generation that the update replaces. Prints, as Markdown, the median times, their
# ratios and the peak memory of each; checks that the updated check file equals a fresh
# generation byte for byte, and ends with status 1 when it does not.
#
# Usage: bench/tree_update.sh > results.md
#        (RUNS=n runs per command, JOBS=n threads instead of nproc, BUILD_DIR=dir for another
#         build, FILE_BYTES=n for files of n bytes each instead of 1 to 3)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
runs="${RUNS:-10}"
jobs="${JOBS:-$(nproc)}"
file_bytes="${FILE_BYTES:-}"
export LC_ALL=C

. "$root/bench/tree_setup.sh" hyperfine time

note "making the tree in $work"
make_small_files "$work/tree" "$file_bytes"
cd "$work"
"$tree_tool" -j "$jobs" tree >before.chk
for i in $(seq 1 10); do echo "new $i" >"tree/0/1/new$i"; done
"$tree_tool" -j "$jobs" tree >after.chk
find tree -type f -print0 | xargs -0 cat >/dev/null

note "timing"
update="$tree_tool -j $jobs --update=list.chk tree"
generation="$tree_tool -j $jobs tree >fresh.chk"
# Each --prepare goes with the command of the same rank.
hyperfine --style none --warmup 1 --runs "$runs" --export-csv timing.csv \
  --prepare "cp before.chk list.chk" --prepare "cp after.chk list.chk" --prepare "rm -f fresh.chk" \
  -n "update with 10 new files" "$update" -n "update with nothing new" "$update" \
  -n "generation" "$generation" >/dev/null 2>hyperfine.log || {
  cat hyperfine.log >&2
  exit 1
}
declare -A median
while IFS=, read -r name seconds; do median["$name"]="$seconds"; done < <(
  awk -F, 'NR > 1 { print $1 "," $4 }' timing.csv)

note "memory and output"
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
cp before.chk list.chk
update_kib="$(peak_kib "$tree_tool" -j "$jobs" --update=list.chk tree)"
same="yes"
cmp -s list.chk after.chk || same="NO"
generation_kib="$(peak_kib "$tree_tool" -j "$jobs" tree)"

bytes="$(find tree -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')"
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors," \
  "$(uname -sr); 200,010 files, $bytes MB; -j $jobs; $runs runs, warm cache."
echo
echo "| command | median | against generation | peak memory |"
echo "|---|---|---|---|"
for name in "update with 10 new files" "update with nothing new" "generation"; do
  memory="–"
  if [ "$name" = "update with 10 new files" ]; then memory="$update_kib KiB"; fi
  if [ "$name" = generation ]; then memory="$generation_kib KiB"; fi
  awk -v n="$name" -v s="${median[$name]}" -v g="${median[generation]}" -v m="$memory" \
    'BEGIN { printf "| %s | %.3f s | %.3f | %s |\n", n, s, s / g, m }'
done
echo
echo "Updated check file equal to a fresh generation: $same"
[ "$same" = yes ]
