#!/usr/bin/env bash
# The README's quick starts, run as written on scratch trees: the four command lines of dravik's
# between their markers, and the walk-through "Keeping a check file current", with a file edited,
# one added, one renamed and one damaged after its first line, and the damaged one restored before
# its last; each with the status and output that the README gives for it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The command lines between the README's markers NAME.
lines_between() {
  sed -n "/^<!-- $1 -->\$/,/^<!-- \\/$1 -->\$/{s/^    //p}" README.md
}
mapfile -t starts < <(lines_between dravik-start)
mapfile -t steps < <(lines_between keep-current)
if ((${#starts[@]} != 4 || ${#steps[@]} != 5)); then
  echo "README.md: the quick starts have ${#starts[@]} and ${#steps[@]} command lines," \
    "not 4 and 5" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PATH="$root/build/tree:$root/build/tool:$PATH"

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

mkdir -p "$scratch/photos"
printf 'abc' >"$scratch/test.txt"
printf 'a' >"$scratch/photos/a.jpg"
test_line='==>4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32 test.txt'
expect "$(step "${starts[0]}")" 0 "${starts[0]}"
[ "$(cat "$scratch/check.txt")" = "$test_line" ] ||
  { echo "keep-current: no check line for test.txt" >&2; exit 1; }
expect "$(step "${starts[1]}")" 0 "${starts[1]}"
[ "$(cat "$scratch/out")" = "OK: test.txt" ] ||
  { echo "keep-current: test.txt not OK" >&2; exit 1; }
expect "$(step "${starts[2]}")" 0 "${starts[2]}"
grep -q ' photos/a.jpg$' "$scratch/photos.chk" ||
  { echo "keep-current: the pattern matched no photo" >&2; exit 1; }
expect "$(step "${starts[3]}")" 0 "${starts[3]}"
[ "$(cat "$scratch/out")" = $'OK: test.txt\nOK: photos/a.jpg' ] ||
  { echo "keep-current: the two check files did not verify" >&2; exit 1; }
echo "keep-current: the README's quick start for dravik runs as written"

rm -rf "$scratch"/*
mkdir -p "$scratch/photos/2024" "$scratch/backup"
printf 'a' >"$scratch/photos/2024/a.jpg"
printf 'b' >"$scratch/photos/b.jpg"
printf 'd' >"$scratch/photos/d.jpg"
expect "$(step "${steps[0]}")" 0 "${steps[0]}"
grep -qx '#: size=1 modified=.*Z' "$scratch/photos.chk"
printf 'c' >"$scratch/photos/c.jpg"
mv "$scratch/photos/b.jpg" "$scratch/photos/2024/b.jpg"
printf 'edited' >"$scratch/photos/2024/a.jpg"
# The damage: one byte, written in place; then the file's time as it was.
cp -p "$scratch/photos/d.jpg" "$scratch/backup/d.jpg"
printf 'x' | dd of="$scratch/photos/d.jpg" conv=notrunc status=none
touch -r "$scratch/backup/d.jpg" "$scratch/photos/d.jpg"
expect "$(step "${steps[1]}")" 2 "${steps[1]}"
grep -qx 'FAILED: photos/2024/a.jpg' "$scratch/err"
grep -qx 'NEW: photos/c.jpg' "$scratch/err"
grep -qx 'MOVED: photos/2024/b.jpg (from photos/b.jpg)' "$scratch/err"
[ "$(grep '^DAMAGED: ' "$scratch/err")" = 'DAMAGED: photos/d.jpg' ] ||
  { echo "keep-current: the damaged file was not named alone" >&2; exit 1; }
expect "$(step "${steps[2]}")" 0 "${steps[2]}"
[ "$(grep '^CHANGED: ' "$scratch/err")" = 'CHANGED: photos/2024/a.jpg' ] ||
  { echo "keep-current: the update took in other than the edit" >&2; exit 1; }
grep -qx 'NEW: photos/c.jpg' "$scratch/err"
grep -qx 'MOVED: photos/2024/b.jpg (from photos/b.jpg)' "$scratch/err"
expect "$(step "${steps[3]}")" 2 "${steps[3]}"
failed=$(grep -E '^(FAILED|DAMAGED): ' "$scratch/err")
[ "$failed" = $'FAILED: photos/d.jpg\nDAMAGED: photos/d.jpg' ] ||
  { echo "keep-current: after the update, not the damaged file alone failed" >&2; exit 1; }
cp -p "$scratch/backup/d.jpg" "$scratch/photos/d.jpg"
expect "$(step "${steps[4]}")" 0 "${steps[4]}"
[ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ] ||
  { echo "keep-current: the last step printed something" >&2; exit 1; }
diff "$scratch/photos.chk" <(cd "$scratch" && dravik-tree --stamps photos)
echo "keep-current: the README's five steps run as written"
