#!/bin/sh
# The check of CHECKFILE in N shards as a Slurm job array, one shard on each of N machines: shard K
# verifies the lines that shard K of the generation wrote. Run it from the directory that the
# generation ran in, on a file system that every node mounts at the same path. Each shard's OK
# lines go to PARTS/part.K; its FAILED reports are shown at the end, in the order of K.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 1000 unless the cluster allows larger arrays
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside the tree
CHECKFILE=${CHECKFILE:-photos.chk}  # the check file to verify
export N PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

# The options are those of shards-slurm.sh, which says why.
fresh_parts
sbatch --wait --array=1-"$N" --exclusive --job-name=dravik-tree-check \
  --output="$PARTS/slurm-%A_%a.out" \
  --wrap='K=$SLURM_ARRAY_TASK_ID; dravik-tree -j "${SLURM_CPUS_PER_TASK:-$SLURM_CPUS_ON_NODE}" -c --shard=$K/$N "$CHECKFILE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
shards_status
exit "$status"
