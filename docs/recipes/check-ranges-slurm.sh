#!/bin/sh
# The check of one large check file in N ranges of its bytes as a Slurm job array, one range on
# each of N machines: each reads its share of the check file alone (and the bytes before it, for a
# byte 1A alone) and verifies the lines that begin there. The status of the whole says whether
# every line was OK; the OK lines are in PARTS. Run it from the directory in which the check file's
# paths were written.
# Set the variables here or in the environment.
N=${N:-8}                           # ranges, 1 to 1000 unless the cluster allows larger arrays
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside the tree
CHECKFILE=${CHECKFILE:-photos.chk}  # the check file to verify
export N PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

# The options are those of shards-slurm.sh, which says why.
fresh_parts
sbatch --wait --array=1-"$N" --exclusive --job-name=dravik-tree-check \
  --output="$PARTS/slurm-%A_%a.out" \
  --wrap='K=$SLURM_ARRAY_TASK_ID; dravik-tree -j "${SLURM_CPUS_PER_TASK:-$SLURM_CPUS_ON_NODE}" -c --range=$K/$N "$CHECKFILE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
shards_status
exit "$status"
