#!/bin/sh
# The check of one large check file in N ranges of its bytes on this machine, with GNU parallel. The
# status of the whole says whether every line was OK; the OK lines are in PARTS. Run it from the
# directory in which the check file's paths were written.
# Set the variables here or in the environment.
N=${N:-8}                           # ranges, 1 to 100000
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside the tree
CHECKFILE=${CHECKFILE:-photos.chk}  # the check file to verify
export N PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

fresh_parts
seq "$N" | parallel -j "$N" 'K={}; dravik-tree -c --range=$K/$N "$CHECKFILE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
shards_status
exit "$status"
