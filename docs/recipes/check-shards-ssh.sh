#!/bin/sh
# The check of CHECKFILE in N shards on the hosts of HOSTS over ssh, with GNU parallel: shard K
# verifies the lines that shard K of the generation wrote. Run it from a directory that has the
# same path on every host, the one that the generation ran in. Each shard's OK lines go to
# PARTS/part.K; its FAILED reports are shown at the end, in the order of K.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 100000
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside the tree
CHECKFILE=${CHECKFILE:-photos.chk}  # the check file to verify
HOSTS=${HOSTS:-host1,host2,host3}   # the hosts, as ssh names them
export N PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

# The options are those of shards-ssh.sh, which says why; dravik-tree must be on the remote PATH.
fresh_parts
seq "$N" | parallel -j 1 --sshlogin "$HOSTS" --filter-hosts --retries 3 --env N --env PARTS --env CHECKFILE --workdir "$PWD" 'K={}; dravik-tree -c --shard=$K/$N "$CHECKFILE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
shards_status
exit "$status"
