#!/usr/bin/env bash
# dravik links none of dravik-tree's code: no function that the tree's driver library defines, none
# of the tree's walk, workers, rewrite or texts, and no system call that only the tree's workers
# make. Run on the build directory that the test command made.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
dravik="$build/tool/dravik"
tree_library="$build/tree/libdravik_tree_driver.a"

# The functions and data that the tree's objects define, inline and template code aside (weak).
nm -C --defined-only "$tree_library" | awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' |
  sort -u >"$build/tree-symbols.txt"
nm -C "$dravik" | awk 'NF >= 3 { $1 = ""; $2 = ""; print substr($0, 3) }' | sort -u \
  >"$build/dravik-symbols.txt"
shared=$(comm -12 "$build/tree-symbols.txt" "$build/dravik-symbols.txt")
# Should any of the tree's code move back below, its names still tell.
named=$(grep -E 'print_tree_|report_progress|walk_(place|directory)|open_walked_file|_worker\(|replace_file|ordered_work|tree_report' \
  "$build/dravik-symbols.txt" || true)
if [ -n "$shared$named" ]; then
  echo "dravik holds dravik-tree's code:" >&2
  printf '%s\n' "$shared" "$named" | sed '/^$/d' | head -20 >&2
  exit 1
fi
# Kept, not piped into grep -q: under pipefail an nm cut short by grep's early exit would pass.
imported=$(nm -u "$dravik" | grep -E ' (unshare|pthread_create)(@|$)' || true)
if [ -n "$imported" ]; then
  echo "dravik imports a call that only dravik-tree's workers make:" >&2
  echo "$imported" >&2
  exit 1
fi
echo "layout: dravik holds none of dravik-tree's $(wc -l <"$build/tree-symbols.txt") symbols"
