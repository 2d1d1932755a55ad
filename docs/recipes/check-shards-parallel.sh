#!/bin/sh
# The check of CHECKFILE in N shards on this machine, with GNU parallel: shard K verifies the lines
# that shard K of the generation wrote. Run it from the directory that the generation ran in. Each
# shard's OK lines go to PARTS/part.K; its FAILED reports are shown at the end, in the order of K.
# With --audit=TREE added to the step, each shard reports the new files of its shard too.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 100000
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside the tree
CHECKFILE=${CHECKFILE:-photos.chk}  # the check file to verify
export N PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

fresh_parts
seq "$N" | parallel -j "$N" 'K={}; dravik-tree -c --shard=$K/$N "$CHECKFILE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
shards_status
exit "$status"
