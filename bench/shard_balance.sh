#!/usr/bin/env bash
# How evenly dravik-tree --shard=K/N shares out two trees: a copy of the system include tree
# (cp -r /usr/include) and 1,000 files of 1 MiB. For N = 2, 3, 4, 7 and 8 it prints, as Markdown,
# the files and bytes of the smallest and the largest shard and the ratio of their bytes, and ends
# with status 1 when the largest of 4 shards holds more than 1.3 times the bytes of the smallest.
# The trees are walked as "include" and "mib" from their parent, so the paths, and with them the
# shards, are the same on every run over the same include tree.
#
# Usage: bench/shard_balance.sh > balance.md
#        (BUILD_DIR=dir for another build, INCLUDE=dir to copy instead of /usr/include)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
include_source="${INCLUDE:-/usr/include}"
export LC_ALL=C

. "$root/bench/tree_setup.sh"
cp -r "$include_source" "$work/include"
mkdir "$work/mib"
head -c 1000M /dev/urandom | split -b 1M -a 4 -d - "$work/mib/m"
cd "$work"

# Files and bytes that one shard's check lines name.
shard_size() {
  cut -c 69- "$1" | tr '\n' '\0' | xargs -0 -r stat -c %s -- |
    awk '{ bytes += $1 } END { printf "%d %d\n", NR, bytes }'
}

echo "| tree | N | files, smallest to largest shard | MiB, smallest to largest shard | largest / smallest |"
echo "|---|---:|---|---|---:|"
status=0
for tree in include mib; do
  for n in 2 3 4 7 8; do
    sizes=""
    for k in $(seq "$n"); do
      "$tree_tool" -q --shard="$k/$n" "$tree" >"$work/part" || true
      sizes+="$(shard_size "$work/part")"$'\n'
    done
    row="$(printf '%s' "$sizes" | awk -v tree="$tree" -v n="$n" '
      NR == 1 || $1 < fmin { fmin = $1 } NR == 1 || $1 > fmax { fmax = $1 }
      NR == 1 || $2 < bmin { bmin = $2 } NR == 1 || $2 > bmax { bmax = $2 }
      END { printf "| %s | %d | %d to %d | %.1f to %.1f | %.3f |\n", tree, n, fmin, fmax,
            bmin / 1048576, bmax / 1048576, bmax / bmin }')"
    echo "$row"
    if [ "$n" = 4 ] && awk -v r="${row##*| }" 'BEGIN { exit !(r + 0 > 1.3) }' </dev/null; then
      echo "the largest of 4 shards of $tree holds more than 1.3 times the bytes of the smallest" >&2
      status=1
    fi
  done
done
exit "$status"
