#!/bin/sh
# One tree in N shards on this machine, with GNU parallel, merged into one check file: the bytes
# that one run of dravik-tree TREE writes. Run it from the directory that TREE is relative to.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 100000
TREE=${TREE:-photos}                # the tree, spelled as the check lines are to name it
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside TREE
CHECKFILE=${CHECKFILE:-photos.chk}  # written only when every shard ends with status 0
export N TREE PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

fresh_parts
seq "$N" | parallel -j "$N" 'K={}; dravik-tree --shard=$K/$N "$TREE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
merge_parts
exit "$status"
