#!/usr/bin/env bash
# The README's walk-through "Keeping a check file current", run as written on a scratch tree: the
# four command lines between its markers, with a file added and one renamed after the first, and
# the status and output that the README gives for each.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mapfile -t steps < <(sed -n '/^<!-- keep-current -->$/,/^<!-- \/keep-current -->$/{s/^    //p}' README.md)
if ((${#steps[@]} != 4)); then
  echo "README.md: the walk-through has ${#steps[@]} command lines, not 4" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/photos/2024"
printf 'a' >"$scratch/photos/2024/a.jpg"
printf 'b' >"$scratch/photos/b.jpg"
export PATH="$root/build/tree:$PATH"

# Runs one step in the scratch directory; prints its status, its output in out and err.
step() {
  local status=0
  (cd "$scratch" && bash -c "$1") >"$scratch/out" 2>"$scratch/err" || status=$?
  echo "$status"
}
expect() {
  if [ "$1" != "$2" ]; then
    echo "keep-current: step '$3' ended with status $1, not $2" >&2
    cat "$scratch/out" "$scratch/err" >&2
    exit 1
  fi
}

expect "$(step "${steps[0]}")" 0 "${steps[0]}"
printf 'c' >"$scratch/photos/c.jpg"
mv "$scratch/photos/b.jpg" "$scratch/photos/2024/b.jpg"
expect "$(step "${steps[1]}")" 2 "${steps[1]}"
grep -qx 'NEW: photos/c.jpg' "$scratch/err"
grep -qx 'MOVED: photos/2024/b.jpg (from photos/b.jpg)' "$scratch/err"
expect "$(step "${steps[2]}")" 0 "${steps[2]}"
grep -qx 'NEW: photos/c.jpg' "$scratch/err"
grep -qx 'MOVED: photos/2024/b.jpg (from photos/b.jpg)' "$scratch/err"
expect "$(step "${steps[3]}")" 0 "${steps[3]}"
[ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ] ||
  { echo "keep-current: the last step printed something" >&2; exit 1; }
diff "$scratch/photos.chk" <(cd "$scratch" && dravik-tree photos)
echo "keep-current: the README's four steps run as written"
