#!/usr/bin/env bash
# The recipes of docs/recipes/ for one tree in shards, run as written with only their variables
# set, on a tree of awkward names; .ci/slurm.sh runs the Slurm ones on a cluster.
# - GNU parallel (Debian's, installed where missing), 1, 3, 4 and 8 shards: the merged check file is
#   byte for byte that of one run of dravik-tree, status 0, and the sharded check passes it.
# - Fail safe: a PARTS that is there already stops the recipe with status 2 before any shard runs;
#   a shard that fails or leaves no status gets a line on standard error, makes the status of the
#   whole, and the check file stays as it was. So does a check file that cannot be written.
# - Over ssh, by a stand-in that runs each command here as sshd would (only the variables passed,
#   sshd's PATH), on three hosts of which one is down: the same bytes.
# - Kubernetes, by a stand-in kubectl that runs the Job's pods here from the manifest and the
#   ConfigMap alone: the same bytes, and the check run after it deletes the Job and ConfigMap first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
recipes=$root/docs/recipes
bash .ci/install-missing.sh parallel
export PATH=$root/build/tree:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "shard recipe: $*" >&2
  exit 1
}

# run RECIPE VARIABLE=VALUE...: runs the recipe from the directory above the tree with those
# variables, PATH and HOME its only environment, its output in $work/out and $work/err; sets status.
run() {
  local recipe=$1
  shift
  status=0
  (cd "$work/run" && env -i PATH="$PATH" HOME="$HOME" "$@" sh "$recipes/$recipe") \
    >"$work/out" 2>"$work/err" || status=$?
}

# expect STATUS WHAT: the last run ended with STATUS.
expect() {
  [ "$status" = "$1" ] || {
    cat "$work/err" >&2
    fail "$2 ended with status $status, not $1"
  }
}

# lines COUNT PATTERN WHAT: the last run's standard error has COUNT lines that match PATTERN.
lines() {
  local count
  count=$(grep -c -e "$2" "$work/err" || true)
  [ "$count" = "$1" ] || {
    cat "$work/err" >&2
    fail "$3: $count lines on standard error like '$2', not $1"
  }
}

# one_run CHECKFILE WHAT: CHECKFILE holds the bytes of one run.
one_run() {
  cmp -s "$1" "$work/one.chk" || fail "$2 gave another check file than one run"
}

# one_check PARTS WHAT: the parts in PARTS hold, in some order, the OK lines of one check.
one_check() {
  LC_ALL=C sort "$1"/part.* | cmp -s - "$work/one.ok" ||
    fail "$2 reported other OK lines than one check"
}

mkdir -p "$work/run/t"/{a/b,-d,' sp','==> d',$'\xfe'}
for name in 'with space' ' lead' -dash '==>' "==>$(printf '%064d' 0) x" a.txt a- 'a b' a0 A \
  $'tab\there' $'\xff\xfe.bin' $'\xfe.bin' $'\xfe/z' ' sp/ x' '==> d/in' "$(printf 'n%.0s' {1..255})"; do
  printf '%s' "$name" >"$work/run/t/$name"
done
for i in $(seq 1 300); do
  head -c $((i * 37)) /dev/urandom >"$work/run/t/$([ $((i % 3)) = 0 ] && echo a/b || echo -d)/f$i"
done
(cd "$work/run" && dravik-tree t >"$work/one.chk") || fail "one run failed on the tree"
(cd "$work/run" && dravik-tree -c "$work/one.chk" | LC_ALL=C sort >"$work/one.ok") ||
  fail "one check failed on the tree"
echo "tree of $(wc -l <"$work/one.chk") files"

for n in 1 3 4 8; do
  run shards-parallel.sh N=$n TREE=t PARTS="$work/parts.$n" CHECKFILE="$work/merged.$n"
  expect 0 "$n shards"
  [ ! -s "$work/err" ] || fail "$n shards of a sound tree wrote to standard error"
  one_run "$work/merged.$n" "$n shards"
  echo "$n shards: the merged check file is that of one run, status 0"
done
! compgen -G "$work/*.new.*" >/dev/null || fail "a merge left its new file behind"

# One list shared out in ranges: the parts joined in the order of K are one run's bytes, and the
# ranges of the check file report one check's OK lines.
for n in 1 3 4 8; do
  run ranges-parallel.sh N=$n TREE=t PARTS="$work/ranges.$n" CHECKFILE="$work/joined.$n"
  expect 0 "$n ranges"
  [ ! -s "$work/err" ] || fail "$n ranges of a sound tree wrote to standard error"
  one_run "$work/joined.$n" "$n ranges"
  run check-ranges-parallel.sh N=$n PARTS="$work/check-ranges.$n" CHECKFILE="$work/one.chk"
  expect 0 "the check in $n ranges"
  one_check "$work/check-ranges.$n" "the check in $n ranges"
  echo "$n ranges: the joined check file is that of one run, and its check in $n ranges OK"
done

# The check: the OK lines of the shards are those of one run, and a changed file fails once.
run check-shards-parallel.sh N=3 PARTS="$work/check.1" CHECKFILE="$work/merged.4"
expect 0 "the check in 3 shards"
one_check "$work/check.1" "the check in 3 shards"
printf changed >"$work/run/t/a.txt"
run check-shards-parallel.sh N=3 PARTS="$work/check.2" CHECKFILE="$work/merged.4"
expect 2 "the check in 3 shards of a changed tree"
lines 1 '^FAILED: t/a\.txt$' "the check of a changed tree"
lines 1 '^check-shards-parallel\.sh: shard [123] of 3 ended with status 2$' "the check of a changed tree"
printf a.txt >"$work/run/t/a.txt"
echo "the check in 3 shards: OK as one run, and a changed file FAILED once, status 2"

# Fail safe. The old check file must survive each of these.
old=$work/old.chk
printf 'an old check file\n' >"$old"
same_old() {
  cmp -s "$old" - <<<'an old check file' || fail "$1 changed the check file"
}

mkdir "$work/stale"
printf 'a part of an earlier run\n' >"$work/stale/part.9"
for recipe in shards-parallel.sh check-shards-parallel.sh; do
  run "$recipe" N=4 TREE=t PARTS="$work/stale" CHECKFILE="$old"
  expect 2 "$recipe with a PARTS that is there"
  [ "$(ls "$work/stale")" = part.9 ] || fail "$recipe ran shards into a PARTS that was there"
  same_old "$recipe with a PARTS that is there"
done
echo "a PARTS that is there: status 2 before any shard, the check file as it was"

for n in 0 007 x 100001 99999999999999999999; do
  run shards-parallel.sh N="$n" TREE=t PARTS="$work/bad" CHECKFILE="$old"
  expect 1 "N=$n"
  [ ! -e "$work/bad" ] || fail "N=$n made PARTS"
  same_old "N=$n"
done
run shards-parallel.sh N=2 TREE=t PARTS="$work/bad" CHECKFILE="$work"
expect 1 "a CHECKFILE that is a directory"
echo "N that is no number of shards, or a directory for CHECKFILE: status 1, nothing made"

# A shard that fails: the name with a line break is its file, reported once.
printf x >"$work/run/t/line"$'\n'"break"
run shards-parallel.sh N=4 TREE=t PARTS="$work/broken" CHECKFILE="$old"
expect 2 "4 shards of a tree with a name that no line can hold"
lines 1 "^Can't record a name with a line break: t/line" "the name with a line break"
lines 1 '^shards-parallel\.sh: shard [1-4] of 4 ended with status 2$' "the shard of that name"
lines 1 "^shards-parallel\\.sh: $old left as it was; the parts are in $work/broken\$" "the failed run"
same_old "a shard that failed"
rm "$work/run/t/line"$'\n'"break"
echo "a shard that failed: its line, status 2, the check file as it was"

# A tree that find cannot list whole: no check file, status 2.
mkdir "$work/find-bin"
printf '#!/bin/sh\n/usr/bin/find "$@"\nexit 1\n' >"$work/find-bin/find"
chmod +x "$work/find-bin/find"
run ranges-parallel.sh N=2 TREE=t PARTS="$work/unlisted" CHECKFILE="$old" PATH="$work/find-bin:$PATH"
expect 2 "2 ranges of a tree that find could not list"
lines 1 '^ranges-parallel\.sh: the files of t could not be listed$' "the tree not listed"
same_old "a tree not listed"
echo "a tree that find cannot list whole: status 2, the check file as it was"

# A shard killed before it wrote its status, and one out of memory, as the stand-in makes them.
mkdir "$work/stand-in"
cp .ci/stand-ins/dravik-tree "$work/stand-in/"
standin=(PATH="$work/stand-in:/usr/bin:/bin" DRAVIK_TREE="$root/build/tree/dravik-tree")
run shards-parallel.sh N=4 TREE=t PARTS="$work/killed" CHECKFILE="$old" "${standin[@]}" KILL_SHARD=2
expect 2 "4 shards of which one was killed"
lines 1 '^shards-parallel\.sh: shard 2 of 4 left no status$' "the killed shard"
lines 1 'shard . of 4' "the killed shard"
same_old "a killed shard"
run check-shards-parallel.sh N=4 PARTS="$work/killed.c" CHECKFILE="$work/one.chk" "${standin[@]}" \
  KILL_SHARD=3 OOM_SHARD=1
expect 4 "a check in 4 shards of which one was killed and one ran out of memory"
lines 1 '^check-shards-parallel\.sh: shard 3 of 4 left no status$' "the killed shard"
lines 1 '^check-shards-parallel\.sh: shard 1 of 4 ended with status 4$' "the shard out of memory"
lines 1 '^Out of memory!$' "the shard out of memory"
echo "a shard killed: 'left no status', status 2; with one out of memory too: status 4"

# A merge that fails: the check file as it was, no new file left beside it, status 2.
run shards-parallel.sh N=2 TREE=t PARTS="$work/nowhere" CHECKFILE="$work/no/such/dir.chk"
expect 2 "a check file in a directory that is not there"
lines 1 "could not be written; the parts are in $work/nowhere\$" "the check file not written"
[ ! -e "$work/no" ] || fail "the failed merge made something"
run shards-parallel.sh N=3 TREE=t PARTS="$work/lost" CHECKFILE="$old" "${standin[@]}" LOST_SHARD=2
expect 2 "3 shards of which one left a part that cannot be read"
lines 1 "^shards-parallel\\.sh: $old could not be written; the parts are in $work/lost\$" \
  "the part that cannot be read"
same_old "a merge that failed"
! compgen -G "$old.new.*" >/dev/null || fail "the failed merge left its new file"
echo "a check file that cannot be written, a part that cannot be read: status 2"

# Over ssh: every variable the step uses must be passed, dravik-tree found on sshd's PATH (a
# directory on it stands for /usr/local/bin), the working directory given; one host is down.
mkdir "$work/ssh-home" "$work/remote-bin"
ln -s "$root/build/tree/dravik-tree" "$work/remote-bin/dravik-tree"
ssh_env=(PATH="$PATH" PARALLEL_SSH="$root/.ci/stand-ins/ssh" SSH_HOME="$work/ssh-home"
  SSH_PATH="$work/remote-bin:/usr/bin:/bin" HOSTS=h1,down,h2)
run shards-ssh.sh N=4 TREE=t PARTS="$work/ssh.g" CHECKFILE="$work/ssh.chk" "${ssh_env[@]}"
expect 0 "4 shards over ssh"
one_run "$work/ssh.chk" "4 shards over ssh"
run check-shards-ssh.sh N=4 PARTS="$work/ssh.c" CHECKFILE="$work/ssh.chk" "${ssh_env[@]}"
expect 0 "the check in 4 shards over ssh"
one_check "$work/ssh.c" "the check over ssh"
echo "4 shards over ssh, one host down: the merged check file is that of one run; its check passes"

# Kubernetes: the pods see only the ConfigMap; the check, run next, is a rerun of the Job.
mkdir "$work/kube" "$work/kube-bin"
ln -s "$root/.ci/stand-ins/kubectl" "$work/kube-bin/kubectl"
kube_env=(PATH="$work/kube-bin:$PATH" KUBE_STATE="$work/kube"
  KUBE_POD_PATH="$work/remote-bin:/usr/bin:/bin")
run shards-kubernetes.sh N=4 TREE=t PARTS="$work/kube.g" CHECKFILE="$work/kube.chk" "${kube_env[@]}"
expect 0 "4 shards as a Kubernetes Job"
one_run "$work/kube.chk" "4 shards as a Job"
run check-shards-kubernetes.sh N=3 PARTS="$work/kube.c" CHECKFILE="$work/kube.chk" "${kube_env[@]}"
expect 0 "the check in 3 shards as a Kubernetes Job, after the generation's Job"
one_check "$work/kube.c" "the check as a Job"
echo "4 shards as a Kubernetes Job: the merged check file is that of one run; its check passes"
echo "shard recipe passed"
