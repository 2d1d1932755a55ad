#!/bin/sh
# One tree listed once and shared out in N ranges of the list as a Slurm job array, one range on
# each of N machines, joined into one check file: the lines that one run of dravik-tree TREE
# writes. No range walks the tree: each reads its share of the list and opens the files it names.
# Run it from the directory that TREE is relative to, on a file system that every node mounts at
# the same path.
# Set the variables here or in the environment.
N=${N:-8}                           # ranges, 1 to 1000 unless the cluster allows larger arrays
TREE=${TREE:-photos}                # the tree, spelled as the check lines are to name it
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside TREE
CHECKFILE=${CHECKFILE:-photos.chk}  # written only when every range ends with status 0
export N TREE PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

# The options are those of shards-slurm.sh, which says why.
fresh_parts
list_names
sbatch --wait --array=1-"$N" --exclusive --job-name=dravik-tree-ranges \
  --output="$PARTS/slurm-%A_%a.out" \
  --wrap='K=$SLURM_ARRAY_TASK_ID; dravik-tree -j "${SLURM_CPUS_PER_TASK:-$SLURM_CPUS_ON_NODE}" -0 --files-from="$PARTS/names" --range=$K/$N >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
join_parts
exit "$status"
