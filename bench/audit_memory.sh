#!/usr/bin/env bash
# Peak resident memory and wall time of dravik-tree's audit, `-c LIST --audit=DIR`, on trees of
# COUNT tiny files spread over 10,000 directories two levels deep: with the check file as
# dravik-tree writes it (in the byte order of its paths), with the same lines shuffled (the audit
# then keeps their paths in memory), and `-c LIST` alone for the floor. Prints a Markdown table;
# the trees are made under a scratch directory and removed at the end.
#
# Usage: bench/audit_memory.sh [COUNT...] > results.md      (default: 1000000 3000000)
#        (BUILD_DIR=dir for another build, BASELINE=path of another dravik-tree to measure beside
#         this one, JOBS=n threads instead of nproc, TMPDIR=dir for the scratch directory)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
jobs="${JOBS:-$(nproc)}"
baseline="${BASELINE:-}"
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then counts=(1000000 3000000); fi
export LC_ALL=C

. "$root/bench/tree_setup.sh" time

# Peak resident KiB and wall seconds of one run from inside the scratch directory, standard output
# to /dev/null; fails unless the run ends with `status`.
measure() {
  local status="$1" got=0
  shift
  (cd "$work" && /usr/bin/time -f '%M %e' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt") ||
    got=$?
  if [ "$got" -ne "$status" ]; then
    note "status $got instead of $status: $*"
    head -n 5 "$work/err.txt" >&2
    exit 1
  fi
  cat "$work/time.txt"
}

programs=("$tree_tool")
if [ -n "$baseline" ]; then programs+=("$baseline"); fi

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors," \
  "$(uname -sr); -j $jobs, warm cache, peak resident memory from /usr/bin/time."
echo
echo "| files | program | run | peak KiB | wall s |"
echo "|---|---|---|---|---|"
for count in "${counts[@]}"; do
  note "making $count files"
  rm -rf "$work/t"
  mkdir -p "$work"/t/d{00..99}/d{00..99}
  (cd "$work/t" && awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) {
    f = sprintf("d%02d/d%02d/f%07d", i % 100, int(i / 100) % 100, i)
    printf "%d", i % 10 > f; close(f) } }')
  (cd "$work" && "$tree_tool" -j "$jobs" t >sorted.chk)
  shuf "$work/sorted.chk" >"$work/shuffled.chk"
  for program in "${programs[@]}"; do
    name="this build"
    if [ "$program" != "$tree_tool" ]; then name="baseline"; fi
    note "measuring $name on $count files"
    read -r kib seconds < <(measure 0 "$program" -q -j "$jobs" -c sorted.chk)
    echo "| $count | $name | \`-c sorted.chk\` | $kib | $seconds |"
    read -r kib seconds < <(measure 0 "$program" -q -j "$jobs" -c sorted.chk --audit=t)
    echo "| $count | $name | \`-c sorted.chk --audit=t\` | $kib | $seconds |"
    read -r kib seconds < <(measure 0 "$program" -q -j "$jobs" -c shuffled.chk --audit=t)
    echo "| $count | $name | \`-c shuffled.chk --audit=t\` | $kib | $seconds |"
  done
done
