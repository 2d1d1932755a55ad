#!/usr/bin/env bash
# The recipe of docs/many-machines.md for many files on many cores (docs/parallel-check.sh), run on
# a tree of a few hundred files with awkward names: the joined check file must name every file
# exactly once, come out the same whatever the number of processes, and verify with dravik -c; and
# the two command lines that the page shows, run as written.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
recipe=$root/docs/parallel-check.sh
export PATH=$root/build/tool:$PATH
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "parallel recipe: $*" >&2
  exit 1
}

# The two command lines that docs/many-machines.md shows, run below as written.
mapfile -t shown < <(sed -n 's/^    \(docs\/parallel-check.sh \|cd photos && \)/\1/p' \
  docs/many-machines.md)
((${#shown[@]} == 2)) || fail "docs/many-machines.md does not show the recipe's two command lines"

tree=$work/photos
mkdir -p "$tree"/{a,b/c,-d}
subdirs=(. a b b/c -d)
for i in $(seq 1 300); do
  head -c $((i * 37)) /dev/urandom >"$tree/${subdirs[i % 5]}/file$i"
done
for i in $(seq 1 60); do printf '%s' "$i" >"$tree/b/c/n$i.txt"; done
: >"$tree/b/empty"
# Names that dravik would take for an option or a pattern, and names that a pattern matches.
printf 1 >"$tree/-c"
printf 2 >"$tree/-d/-g"
printf 3 >"$tree/a/x*"
printf 4 >"$tree/a/xy"
printf 5 >"$tree/a/x?"
printf 6 >"$tree/a/xz"
printf 7 >"$tree/b/c/*"
printf 8 >"$tree/b/with space"
printf 9 >"$tree/b/[1].txt"
count=$(find "$tree" -type f | wc -l)
echo "tree of $count files"

"$recipe" "$tree" 8 >"$work/eight.chk" || fail "the recipe failed on the tree"
"$recipe" "$tree" 1 >"$work/one.chk" || fail "the recipe failed with one process"
cmp -s "$work/eight.chk" "$work/one.chk" || fail "8 processes and 1 gave different check files"

# Every file once: the paths of the check lines are the tree's files, with no repeats.
cut -c 69- "$work/eight.chk" | sort >"$work/named"
(cd "$tree" && find . -type f | sort) >"$work/files"
cmp -s "$work/named" "$work/files" || {
  diff "$work/files" "$work/named" >&2 || true
  fail "the check file does not name every file exactly once"
}

(cd "$tree" && dravik -c "$work/eight.chk") >"$work/report" || fail "dravik -c failed"
ok=$(grep -c '^OK: ' "$work/report")
[ "$ok" = "$count" ] || fail "dravik -c reported $ok OK lines for $count files"
echo "dravik -c: $ok of $count files OK"

# The lines as shown, from the directory of the tree, docs/ beside it as in the source tree.
ln -s "$root/docs" "$work/docs"
(cd "$work" && eval "${shown[0]}") || fail "failed: ${shown[0]}"
(cd "$work" && eval "${shown[1]}") >"$work/shown.report" || fail "failed: ${shown[1]}"
[ "$(grep -c '^OK: ' "$work/shown.report")" = "$count" ] || fail "the lines shown did not verify"
echo "the lines shown: $count of $count files OK"

# A name no check line can hold is reported and left out, and the recipe's status says so.
printf 'x' >"$tree/b/line"$'\n'"break"
status=0
"$recipe" "$tree" 8 >"$work/broken.chk" 2>"$work/broken.err" || status=$?
[ "$status" = 2 ] || fail "a name with a line break gave status $status, not 2"
grep -q "^Can't record a name with a line break: ./b/line" "$work/broken.err" ||
  fail "no message for the name with a line break"
cmp -s "$work/broken.chk" "$work/eight.chk" || fail "the other files' lines changed"
echo "parallel recipe passed"
