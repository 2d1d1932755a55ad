#!/usr/bin/env bash
# Times dravik-tree -qc --audit over 200,000 small files in the page cache, this build against an
# older one, in pairs (bench/paired.sh): what the audit's look at each check line's path costs, by
# which it tells a line whose file is gone as the update does. Prints both medians and the median
# ratio.
#
# Usage: OLD_BUILD_DIR=dir bench/audit_gone.sh
#        (RUNS=n pairs, JOBS=n threads instead of nproc, BUILD_DIR=dir for another build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
old="${OLD_BUILD_DIR:?OLD_BUILD_DIR names a build to compare with}/tree/dravik-tree"
runs="${RUNS:-10}"
jobs="${JOBS:-$(nproc)}"
export LC_ALL=C

. "$root/bench/tree_setup.sh"

note "making the tree in $work"
make_small_files "$work/tree"
cd "$work"
"$tree_tool" -j "$jobs" tree >list.chk
find tree -type f -print0 | xargs -0 cat >/dev/null

note "timing"
echo "dravik-tree -j $jobs -qc list.chk --audit=tree, 200,000 files: A this build, B $old"
bash "$root/bench/paired.sh" "$runs" "$tree_tool -j $jobs -qc list.chk --audit=tree" \
  "$old -j $jobs -qc list.chk --audit=tree"
