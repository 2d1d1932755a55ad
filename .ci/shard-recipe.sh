#!/usr/bin/env bash
# The recipe of docs/many-machines.md for one tree in shards, with GNU parallel, runs as written on
# this machine (Debian's parallel is installed where missing), with only its variables set, for 1,
# 3, 4 and 8 shards of a tree of awkward names: the merged check file must be byte for byte that of
# one run of dravik-tree, and the status of the whole that of the one run. A shard that left no
# status, or ran out of memory, must fail the whole. The scheduler lines shown for the other
# schedulers, each in place of the recipe's third line, must run the same shard step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash .ci/install-missing.sh parallel
export PATH=$root/build/tree:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "shard recipe: $*" >&2
  exit 1
}

# The recipe (parallel here), then the scheduler lines in the order of docs/many-machines.md:
# parallel over ssh, Slurm, Kubernetes.
awk '/^## / { on = ($0 == "## One tree on many machines") }
  on && /^```$/ && block { block = 0; next }
  on && block { print > (dir "/recipe." count) }
  on && /^```sh$/ { block = 1; ++count }' dir="$work" docs/many-machines.md
[ -f "$work/recipe.4" ] && [ ! -f "$work/recipe.5" ] ||
  fail "docs/many-machines.md does not hold the recipe and three scheduler lines"

# The recipe's third line runs the shard step; each other scheduler's line runs the same step.
sed -n '/^LC_ALL=C sort -m/,$p' "$work/recipe.1" >"$work/merge"
[ -s "$work/merge" ] || fail "the recipe has no merge"
step=$(sed -n "3s/^.*'K={}; \\(.*\\)'\$/\\1/p" "$work/recipe.1")
[ -n "$step" ] || fail "no shard step on the recipe's scheduler line"
for k in 2 3 4; do
  [ "$(wc -l <"$work/recipe.$k")" = 1 ] || fail "scheduler line $((k - 1)) is not one line"
  grep -qF -- "$step" "$work/recipe.$k" || fail "scheduler line $((k - 1)) runs another shard step"
done

# The first recipe with its variables set, the rest as written.
recipe_for() { # N PARTS CHECKFILE
  echo "export N=$1 TREE=t PARTS=$2 CHECKFILE=$3"
  sed 1d "$work/recipe.1"
}

run=$work/run
mkdir -p "$run/t"/{a/b,-d,' sp','==> d',$'\xfe'}
for name in 'with space' ' lead' -dash '==>' "==>$(printf '%064d' 0) x" a.txt a- 'a b' a0 A \
  $'tab\there' $'\xff\xfe.bin' $'\xfe.bin' $'\xfe/z' ' sp/ x' '==> d/in' "$(printf 'n%.0s' {1..255})"; do
  printf '%s' "$name" >"$run/t/$name"
done
for i in $(seq 1 300); do
  head -c $((i * 37)) /dev/urandom >"$run/t/$([ $((i % 3)) = 0 ] && echo a/b || echo -d)/f$i"
done
printf x >"$run/t/line"$'\n'"break"
(cd "$run" && dravik-tree t >"$work/one.chk" 2>"$work/one.err") && fail "one run passed over the line break"
count=$(wc -l <"$work/one.chk")
echo "tree of $count recordable files and a name with a line break"

for n in 1 3 8; do
  recipe_for "$n" "$work/parts.$n" "$work/merged.$n" >"$work/run.$n.sh"
  status=0
  (cd "$run" && sh "$work/run.$n.sh") 2>"$work/err.$n" || status=$?
  [ "$status" = 2 ] || fail "$n shards ended with status $status, not 2"
  cmp -s "$work/merged.$n" "$work/one.chk" || fail "$n shards merged into another check file"
  [ "$(grep -c "^Can't record a name with a line break: t/line" "$work/err.$n")" = 1 ] ||
    fail "$n shards did not report the name with a line break once"
  echo "$n shards: the merged check file is that of one run, status 2"
done

rm "$run/t/line"$'\n'"break"
(cd "$run" && dravik-tree t >"$work/one.chk") || fail "one run failed on the tree"
recipe_for 4 "$work/parts.4" "$work/merged.4" >"$work/run.4.sh"
(cd "$run" && sh "$work/run.4.sh") || fail "4 shards of a sound tree failed"
cmp -s "$work/merged.4" "$work/one.chk" || fail "4 shards merged into another check file"
(cd "$run" && dravik-tree -q -c "$work/merged.4") || fail "the merged check file does not verify"
echo "4 shards: the merged check file is that of one run and verifies, status 0"

# A shard that never ended, and one that ran out of memory.
merge_status() {
  status=0
  (export N=4 PARTS=$work/parts.4 CHECKFILE=$work/again && sh "$work/merge") 2>/dev/null || status=$?
  echo "$status"
}
echo 4 >"$work/parts.4/status.2"
[ "$(merge_status)" = 4 ] || fail "a shard out of memory did not make the whole end with 4"
rm "$work/parts.4/status.2"
[ "$(merge_status)" = 2 ] || fail "a shard without a status did not fail the whole"
echo "shard recipe passed"
