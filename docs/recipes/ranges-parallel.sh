#!/bin/sh
# One tree listed once and shared out in N ranges of the list on this machine, with GNU parallel,
# joined into one check file: the lines that one run of dravik-tree TREE writes. No range walks the
# tree. Run it from the directory that TREE is relative to.
# Set the variables here or in the environment.
N=${N:-8}                           # ranges, 1 to 100000
TREE=${TREE:-photos}                # the tree, spelled as the check lines are to name it
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside TREE
CHECKFILE=${CHECKFILE:-photos.chk}  # written only when every range ends with status 0
export N TREE PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

fresh_parts
list_names
seq "$N" | parallel -j "$N" 'K={}; dravik-tree -0 --files-from="$PARTS/names" --range=$K/$N >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
join_parts
exit "$status"
