#!/usr/bin/env bash
# What sharing one tree out over N machines costs, on a tree of tiny files: N runs of
# `dravik-tree --files-from=LIST --range=K/N`, which share one list made by one walk, against one
# `dravik-tree -j J TREE`, and against N runs of `dravik-tree -j J --shard=K/N TREE`, each of which
# walks the whole tree. For N = 1, 2, 4 and 8 it prints, as Markdown, the processor time (user +
# system) of all N runs together, the median of RUNS trials, and its ratio to the one run; and
# the bytes of the list that each range run read, counted on the reading thread by strace. The
# shards run one after another, each a process of its own with -j J, so that no trial's processor
# time includes waiting for another's; their outputs joined must be the one run's, byte for byte
# (the range runs' by cat in the order of K, the --shard runs' by their merge), or the script ends
# with status 1.
#
# The tree: FILES files of 1 to 6 bytes, 100 to a leaf directory, 100 leaves to a directory below
# the top (1,000,000 files: 10,101 directories). The list is made once, as a recipe makes it:
# `find TREE -type f -print0 | LC_ALL=C sort -z`; its processor time is printed beside the rest.
#
# Usage: bench/range_shards.sh [FILES] > ranges.md     (FILES: default 100,000, a quick run)
#   RUNS=n        trials of each configuration (default 3)
#   JOBS=j        the -j of every run (default 8)
#   BUILD_DIR=dir another build (default build-release)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
files="${1:-100000}"
runs="${RUNS:-3}"
jobs="${JOBS:-8}"
export LC_ALL=C

. "$root/bench/tree_setup.sh" strace time
cd "$work"

note "making $files tiny files in $work/tree"
python3 - "$files" <<'EOF'
import os, sys
count = int(sys.argv[1])
made = 0
top = 0
while made < count:
    for leaf in range(100):
        if made >= count:
            break
        directory = "tree/d%03d/e%02d" % (top, leaf)
        os.makedirs(directory)
        for i in range(min(100, count - made)):
            with open("%s/f%02d" % (directory, i), "wb") as f:
                f.write(b"x" * (1 + made % 6))
            made += 1
    top += 1
EOF
/usr/bin/time -f '%U %S' -o list.time sh -c 'find tree -type f -print0 | sort -z >list'
list_bytes=$(stat -c %s list)
note "list: $list_bytes bytes"

# Processor time, user + system, in seconds, of the command, its standard output to OUT.
cpu_of() { # OUT COMMAND...
  local out=$1
  shift
  /usr/bin/time -f '%U %S' -o cpu.time "$@" >"$out" || true
  awk '{ printf "%.3f\n", $1 + $2 }' cpu.time
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$tree_tool" -q -j "$jobs" tree >one.out

one_trials=""
for _ in $(seq "$runs"); do
  one_trials+="$(cpu_of /dev/null "$tree_tool" -q -j "$jobs" tree)"$'\n'
done
one=$(printf '%s' "$one_trials" | median)

# The total processor time of N shards of one kind, the median of the trials; returns 1 when their
# output joined differs from the one run's. It runs in the caller's $(...), so it cannot set status.
shards_cpu() { # KIND N
  local trials="" total k differs=0
  for _ in $(seq "$runs"); do
    total=0
    for k in $(seq "$2"); do
      if [ "$1" = range ]; then
        t=$(cpu_of "part.$k" "$tree_tool" -q -j "$jobs" -0 --files-from=list --range="$k/$2")
      else
        t=$(cpu_of "part.$k" "$tree_tool" -q -j "$jobs" --shard="$k/$2" tree)
      fi
      total=$(awk -v a="$total" -v b="$t" 'BEGIN { printf "%.3f", a + b }')
    done
    trials+="$total"$'\n'
    local parts=()
    for k in $(seq "$2"); do parts+=("part.$k"); done
    if [ "$1" = range ]; then
      cat "${parts[@]}" >joined
    else
      "$tree_tool" --merge "${parts[@]}" >joined
    fi
    if ! cmp -s joined one.out; then
      note "$2 $1 shards joined differ from one run"
      differs=1
    fi
  done
  printf '%s' "$trials" | median
  return "$differs"
}

# The bytes of the list that range shard K of N read, on the thread that reads it.
list_bytes_read() { # K N
  strace -qq -e trace=openat,read,pread64 -o strace.log \
    "$tree_tool" -q -j "$jobs" -0 --files-from=list --range="$1/$2" >/dev/null || true
  awk '/openat\(.*"list"/ { fd = $NF } fd != "" && $0 ~ "^(read|pread64)\\(" fd "," { sum += $NF }
    END { print sum + 0 }' strace.log
}

echo "$files files, -j $jobs, $(nproc) processors, load before the trials: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
echo "one \`dravik-tree -j $jobs TREE\`: $one s of processor time; making the list: $(awk '{ printf "%.3f", $1 + $2 }' list.time) s; the list: $list_bytes bytes"
echo
echo "| N | range shards, s | / one run | --shard runs, s | / one run | list bytes read by each range shard, least to most (list / N) |"
echo "|---:|---:|---:|---:|---:|---|"
status=0
for n in 1 2 4 8; do
  range=$(shards_cpu range "$n") || status=1
  shard=$(shards_cpu shard "$n") || status=1
  least="" most=""
  for k in $(seq "$n"); do
    b=$(list_bytes_read "$k" "$n")
    if [ -z "$least" ] || [ "$b" -lt "$least" ]; then least=$b; fi
    if [ -z "$most" ] || [ "$b" -gt "$most" ]; then most=$b; fi
  done
  awk -v n="$n" -v r="$range" -v s="$shard" -v o="$one" -v l="$least" -v m="$most" -v b="$list_bytes" \
    'BEGIN { printf "| %d | %.3f | %.3f | %.3f | %.3f | %d to %d (%d) |\n", n, r, r / o, s, s / o, l, m, b / n }'
done
echo
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
exit "$status"
