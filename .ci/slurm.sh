#!/usr/bin/env bash
# The Slurm recipes of docs/recipes/ on a real cluster of one node: munged, slurmctld and slurmd
# (Debian's, installed where missing) started here on local ports, with their config, key, state
# and logs in a scratch directory, and stopped at the end, those three alone, by their pids. A user
# other than root (made where missing), to whom an unreadable file is unreadable, runs the recipes
# as written with only their variables set, from inside a tree of awkward names (TREE=.):
# - shards-slurm.sh, 4 shards: the merged check file is byte for byte that of one run of
#   dravik-tree, status 0, and Slurm's own output went to PARTS, not into the tree;
# - check-shards-slurm.sh, 3 shards: the OK lines of one check, status 0;
# - ranges-slurm.sh, 4 ranges of one list, and check-ranges-slurm.sh, 3 ranges of the check file:
#   the same bytes and OK lines;
# - with a file that the user cannot read: its one "Can't open", a line for its shard, status 2, and
#   the check file as it was; and 1001 shards, past the array limit: refused, status 2, the same.
# Each wait is bounded, so that a daemon that never comes up fails the leg in minutes; on a failure
# the daemons' logs are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
[ "$(id -u)" = 0 ] || {
  echo "slurm: runs as root (as CI does), to start slurmd and run the recipes as another user" >&2
  exit 1
}
bash .ci/install-missing.sh munge slurmctld slurmd slurm-client
[ -x build/tree/dravik-tree ] ||
  { cmake -S . -B build && cmake --build build -j8 --target dravik dravik-tree; }

user=dravik-slurm
id -u "$user" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"

# The scratch directory is open to the user: the munge socket, the config, the recipes and the
# copy of dravik-tree are reached through it.
scratch=$(mktemp -d /tmp/dravik-slurm.XXXXXX)
chmod 755 "$scratch"
mkdir -m 755 "$scratch"/{munge,bin,recipes,log}
mkdir -m 700 "$scratch"/{state,spool}
install -d -m 755 -o "$user" "$scratch/work"
install -m 755 build/tree/dravik-tree "$scratch/bin/"
cp docs/recipes/* "$scratch/recipes/"
export SLURM_CONF=$scratch/slurm.conf
pids=()
up=
ok=

stop() {
  # Jobs first, so that no task of ours outlives slurmd; then the daemons, newest first.
  if [ -n "$up" ]; then
    timeout 20 scancel --user="$user" >/dev/null 2>&1 || true
    timeout 60 sh -c 'while [ -n "$(squeue -h -o %i 2>/dev/null)" ]; do sleep 1; done' || true
  fi
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    kill "${pids[i]}" 2>/dev/null || continue
    timeout 20 tail --pid="${pids[i]}" -f /dev/null || kill -KILL "${pids[i]}" 2>/dev/null || true
  done
  if [ -z "$ok" ]; then
    local log
    for log in "$scratch"/log/* "$scratch"/munge/munged.log; do
      [ -f "$log" ] && echo "=== $log" >&2 && tail -n 60 "$log" >&2
    done
  fi
  rm -rf "$scratch"
}
trap stop EXIT

fail() {
  echo "slurm: $*" >&2
  exit 1
}

# Two TCP ports that nothing listens on.
free_port() {
  local port tries
  for ((tries = 0; tries < 100; ++tries)); do
    port=$((20000 + RANDOM % 40000))
    [ "$port" != "${1-}" ] && [ -z "$(ss -Htln "sport = :$port")" ] && echo "$port" && return
  done
  fail "no free port"
}
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")

# One node, this machine, with the processors that slurmd finds; nothing tracked but processes.
host=$(hostname -s)
node=$(slurmd -C | sed -n '1s/ RealMemory=[0-9]*//p')
[[ $node == "NodeName=$host "* ]] || fail "slurmd -C does not name this host: $node"
cat >"$SLURM_CONF" <<EOF
ClusterName=dravik-ci
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/munge.socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=ci Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
chmod 644 "$SLURM_CONF"

dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
munged --foreground --socket="$scratch/munge/munge.socket" --key-file="$scratch/munge/munge.key" \
  --log-file="$scratch/munge/munged.log" --pid-file="$scratch/munge/munged.pid" \
  --seed-file="$scratch/munge/munged.seed" </dev/null >"$scratch/log/munged.out" 2>&1 &
pids+=($!)
timeout 30 sh -c 'until { munge -n -S "$1" | unmunge -S "$1"; } >/dev/null 2>&1; do sleep 0.2; done' \
  sh "$scratch/munge/munge.socket" || fail "munged did not come up"

slurmctld -D </dev/null >"$scratch/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D </dev/null >"$scratch/log/slurmd.out" 2>&1 &
pids+=($!)
timeout 60 sh -c 'until [ "$(sinfo -h -N -o %t 2>/dev/null)" = idle ]; do sleep 0.5; done' ||
  fail "the node did not come up idle: $(sinfo -N 2>&1 || true)"
up=1
echo "slurm: $(sbatch --version), $(munged --version 2>&1 | head -n 1); one node of $(
  sinfo -h -N -o %c) CPUs up after $((SECONDS - started)) s"

# The tree, readable by the user but for one file added later.
tree=$scratch/work/tree
mkdir -p "$tree"/{a/b,-d,' sp','==> d',$'\xfe'}
for name in 'with space' ' lead' -dash '==>' a.txt 'a b' $'tab\there' $'\xff\xfe.bin' ' sp/ x' \
  '==> d/in'; do
  printf '%s' "$name" >"$tree/$name"
done
for i in $(seq 1 120); do
  head -c $((i * 53)) /dev/urandom >"$tree/$([ $((i % 3)) = 0 ] && echo a/b || echo -d)/f$i"
done
chmod -R a+rX "$tree"

# as_user COMMAND...: runs it as the user in the tree, with PATH, HOME and SLURM_CONF its
# environment beside any VARIABLE=VALUE words that begin it; sets status, output in out and err.
as_user() {
  status=0
  (cd "$tree" && timeout 600 runuser -u "$user" -- env -i PATH="$scratch/bin:/usr/bin:/bin" \
    HOME="$scratch/work" SLURM_CONF="$SLURM_CONF" "$@") \
    >"$scratch/work/out" 2>"$scratch/work/err" || status=$?
  [ "$status" != 124 ] || fail "$* did not end in 10 minutes"
}
expect() { # STATUS WHAT
  [ "$status" = "$1" ] || {
    cat "$scratch/work/err" >&2
    fail "$2 ended with status $status, not $1"
  }
}
lines() { # COUNT PATTERN WHAT
  local count
  count=$(grep -c -e "$2" "$scratch/work/err" || true)
  [ "$count" = "$1" ] || {
    cat "$scratch/work/err" >&2
    fail "$3: $count lines on standard error like '$2', not $1"
  }
}

as_user dravik-tree .
expect 0 "one run"
cp "$scratch/work/out" "$scratch/one.chk"
as_user dravik-tree -c "$scratch/one.chk"
expect 0 "one check"
LC_ALL=C sort "$scratch/work/out" >"$scratch/one.ok"
work=$scratch/work

as_user N=4 TREE=. PARTS="$work/parts.g" CHECKFILE="$work/tree.chk" sh "$scratch/recipes/shards-slurm.sh"
expect 0 "4 shards"
cmp -s "$work/tree.chk" "$scratch/one.chk" || fail "4 shards merged into another check file"
[ "$(ls "$work/parts.g"/slurm-*.out | wc -l)" = 4 ] || fail "Slurm's output is not in PARTS"
echo "slurm: 4 shards: the merged check file is that of one run, status 0, Slurm's output in PARTS"

as_user N=3 PARTS="$work/parts.c" CHECKFILE="$work/tree.chk" sh "$scratch/recipes/check-shards-slurm.sh"
expect 0 "the check in 3 shards"
LC_ALL=C sort "$work/parts.c"/part.* | cmp -s - "$scratch/one.ok" ||
  fail "the check in 3 shards reported other OK lines than one check"
echo "slurm: the check in 3 shards: the OK lines of one check, status 0"

as_user N=4 TREE=. PARTS="$work/parts.r" CHECKFILE="$work/ranges.chk" sh "$scratch/recipes/ranges-slurm.sh"
expect 0 "4 ranges"
cmp -s "$work/ranges.chk" "$scratch/one.chk" || fail "4 ranges joined into another check file"
echo "slurm: 4 ranges of one list: the joined check file is that of one run, status 0"

as_user N=3 PARTS="$work/parts.rc" CHECKFILE="$work/ranges.chk" \
  sh "$scratch/recipes/check-ranges-slurm.sh"
expect 0 "the check in 3 ranges"
cat "$work/parts.rc"/part.1 "$work/parts.rc"/part.2 "$work/parts.rc"/part.3 | LC_ALL=C sort |
  cmp -s - "$scratch/one.ok" || fail "the check in 3 ranges reported other OK lines than one check"
echo "slurm: the check in 3 ranges: the OK lines of one check, status 0"

# A file that the user cannot read makes one shard fail; the check file stays as it was.
printf secret >"$tree/unreadable"
chmod 000 "$tree/unreadable"
as_user N=4 TREE=. PARTS="$work/parts.u" CHECKFILE="$work/tree.chk" sh "$scratch/recipes/shards-slurm.sh"
expect 2 "4 shards with an unreadable file"
lines 1 "^Can't open ./unreadable\$" "the unreadable file"
lines 1 '^shards-slurm\.sh: shard [1-4] of 4 ended with status 2$' "the shard of the unreadable file"
cmp -s "$work/tree.chk" "$scratch/one.chk" || fail "a failed shard changed the check file"
echo "slurm: an unreadable file: its shard's line, status 2, the check file as it was"

# Past the array limit (MaxArraySize, 1001 by default): sbatch refuses, no shard leaves a status.
as_user N=1001 TREE=. PARTS="$work/parts.l" CHECKFILE="$work/tree.chk" \
  sh "$scratch/recipes/shards-slurm.sh"
expect 2 "1001 shards"
lines 1 'Invalid job array' "1001 shards"
lines 1001 '^shards-slurm\.sh: shard [0-9]* of 1001 left no status$' "1001 shards"
cmp -s "$work/tree.chk" "$scratch/one.chk" || fail "a refused array changed the check file"
echo "slurm: 1001 shards: refused, status 2, the check file as it was"

ok=1
echo "slurm recipes passed in $((SECONDS - started)) s"
