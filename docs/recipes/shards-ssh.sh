#!/bin/sh
# One tree in N shards on the hosts of HOSTS over ssh, with GNU parallel, merged into one check
# file: the bytes that one run of dravik-tree TREE writes. Run it from a directory that has the
# same path on every host, the one that TREE is relative to.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 100000
TREE=${TREE:-photos}                # the tree, spelled as the check lines are to name it
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside TREE
CHECKFILE=${CHECKFILE:-photos.chk}  # written only when every shard ends with status 0
HOSTS=${HOSTS:-host1,host2,host3}   # the hosts, as ssh names them
export N TREE PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

# - One shard at a time on each host (-j 1), so that each shard has all the host's cores.
# - The step runs in the shell that sshd starts for a command, whose PATH is not your login's but
#   sshd's default, /usr/local/bin:/usr/bin:/bin: put dravik-tree there on every host, or write its
#   full path in the step.
# - --env passes on each variable that the step uses; --workdir starts it in this directory.
# - --filter-hosts leaves out the hosts that cannot be reached when the run starts, and --retries 3
#   runs a shard again on another host when ssh to its own fails. The step itself always ends
#   with status 0 once it has written its status, so a shard that failed is not run again.
fresh_parts
seq "$N" | parallel -j 1 --sshlogin "$HOSTS" --filter-hosts --retries 3 --env N --env TREE --env PARTS --workdir "$PWD" 'K={}; dravik-tree --shard=$K/$N "$TREE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
merge_parts
exit "$status"
