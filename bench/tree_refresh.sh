#!/usr/bin/env bash
# What the notes of --stamps cost and what --refresh saves, on a tree of 200,000 small files in the
# page cache: the bytes that dravik-tree --update --refresh reads after 1% of the files were
# edited, against the bytes of the tree; and the median times of generation and of -c with and
# without notes, and the sizes of the two check files. Prints Markdown; ends with status 1 when
# the refreshed check file is not byte for byte a fresh generation with --stamps.
#
# The bytes read are the rchar of /proc/PID/io of a shell that has reaped the run, less that of a
# shell that ran nothing: every byte the run read with read(), its check file's included.
#
# Usage: bench/tree_refresh.sh > results.md
#        (RUNS=n runs per command, JOBS=n threads instead of nproc, BUILD_DIR=dir for another
#         build, FILE_BYTES=n for files of n bytes each instead of 4096)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
runs="${RUNS:-5}"
jobs="${JOBS:-$(nproc)}"
file_bytes="${FILE_BYTES:-4096}"
export LC_ALL=C

. "$root/bench/tree_setup.sh"

# 200,000 files over the 1,024 leaves of a binary tree 10 levels deep, as in tree_update.sh.
note "making the tree in $work"
mkdir -p "$work"/tree/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}
(cd "$work/tree" && awk -v bytes="$file_bytes" 'BEGIN {
  filler = sprintf("%*s", bytes - 8, ""); gsub(/ /, "x", filler)
  for (i = 0; i < 200000; i++) {
    p = ""; for (b = 0; b < 10; b++) p = p (int((i % 1024) / 2 ^ b) % 2) "/"
    f = p "f" i; printf "%08d%s", i, filler > f; close(f) } }')
cd "$work"
find tree -type f -print0 | xargs -0 cat >/dev/null
tree_bytes=$(find tree -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# read_bytes COMMAND: the bytes that COMMAND read with read().
read_bytes() {
  local idle run
  idle=$(bash -c 'true; awk "/^rchar/ { print \$2 }" /proc/$$/io')
  run=$(bash -c "$1 >/dev/null 2>&1; awk '/^rchar/ { print \$2 }' /proc/\$\$/io")
  echo $((run - idle))
}

# median_seconds COMMAND: the median wall time of $runs runs.
median_seconds() {
  local i start end
  for i in $(seq 1 "$runs"); do
    start=$(date +%s%N)
    bash -c "$1" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $((end - start))
  done | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] / 1e9 }'
}

note "generating"
"$tree_tool" -j "$jobs" tree >plain.chk
"$tree_tool" -j "$jobs" --stamps tree >stamped.chk

note "editing 1% of the files"
# Every hundredth file gets one byte more, written a second later than its note.
for i in $(seq 0 100 199999); do
  p=""
  for b in $(seq 0 9); do p="$p$(((i % 1024) >> b & 1))/"; done
  printf 'e' >>"tree/${p}f$i"
done
edited=2000
edited_bytes=$((edited * (file_bytes + 1)))
cp stamped.chk list.chk
list_bytes=$(stat -c %s list.chk)
refresh_read=$(read_bytes "'$tree_tool' -j $jobs --update=list.chk --refresh tree")
"$tree_tool" -j "$jobs" --stamps tree >fresh.chk
cmp -s list.chk fresh.chk || {
  echo "the refreshed check file differs from a fresh generation" >&2
  exit 1
}
cp stamped.chk list.chk
plain_update_read=$(read_bytes "'$tree_tool' -j $jobs --update=list.chk tree")

note "timing"
gen_plain=$(median_seconds "'$tree_tool' -j $jobs tree")
gen_stamped=$(median_seconds "'$tree_tool' -j $jobs --stamps tree")
"$tree_tool" -j "$jobs" tree >plain.chk
"$tree_tool" -j "$jobs" --stamps tree >stamped.chk
check_plain=$(median_seconds "'$tree_tool' -j $jobs -c plain.chk")
check_stamped=$(median_seconds "'$tree_tool' -j $jobs -c stamped.chk")
cp stamped.chk list.chk
refresh_untouched=$(median_seconds "'$tree_tool' -j $jobs --update=list.chk --refresh tree")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f%%", 100 * a / b }'; }

cat <<EOF
200,000 files of $file_bytes bytes in the page cache, -j $jobs, median of $runs runs.

| | bytes read | of the tree's $tree_bytes |
|---|---:|---:|
| update --refresh, 1% ($edited files) edited | $refresh_read | $(share "$refresh_read" "$tree_bytes") |
| of which the check file | $list_bytes | $(share "$list_bytes" "$tree_bytes") |
| of which the edited files | $edited_bytes | $(share "$edited_bytes" "$tree_bytes") |
| update without --refresh | $plain_update_read | $(share "$plain_update_read" "$tree_bytes") |

| | without notes | with notes | ratio |
|---|---:|---:|---:|
| generation, s | $gen_plain | $gen_stamped | $(ratio "$gen_stamped" "$gen_plain") |
| -c, s | $check_plain | $check_stamped | $(ratio "$check_stamped" "$check_plain") |
| check file, bytes | $(stat -c %s plain.chk) | $(stat -c %s stamped.chk) | $(ratio "$(stat -c %s stamped.chk)" "$(stat -c %s plain.chk)") |

An update --refresh of the untouched tree with notes (every file looked at, none read): ${refresh_untouched} s.
EOF
