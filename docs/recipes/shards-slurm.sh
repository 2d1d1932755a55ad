#!/bin/sh
# One tree in N shards as a Slurm job array, one shard on each of N machines, merged into one check
# file: the bytes that one run of dravik-tree TREE writes. Run it from the directory that TREE is
# relative to, on a file system that every node mounts at the same path.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 1000 unless the cluster allows larger arrays
TREE=${TREE:-photos}                # the tree, spelled as the check lines are to name it
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside TREE
CHECKFILE=${CHECKFILE:-photos.chk}  # written only when every shard ends with status 0
export N TREE PARTS CHECKFILE
. "$(dirname "$0")/shards.sh"

# - sbatch passes the variables on and starts each task in this directory; --wait returns once
#   every task has ended, however it ended.
# - --output puts each task's own output into PARTS: in the tree, the other shards would record it.
# - --exclusive gives each shard a machine of its own with all its CPUs. To share machines, ask for
#   --cpus-per-task=C in its place: -j follows SLURM_CPUS_PER_TASK.
# - An array has at most MaxArraySize - 1 tasks: 1000, unless slurm.conf raises MaxArraySize from
#   its default of 1001 (scontrol show config shows it), up to 4000001. slurmctld takes a new
#   MaxArraySize when it is restarted, not on scontrol reconfigure.
fresh_parts
sbatch --wait --array=1-"$N" --exclusive --job-name=dravik-tree-shards \
  --output="$PARTS/slurm-%A_%a.out" \
  --wrap='K=$SLURM_ARRAY_TASK_ID; dravik-tree -j "${SLURM_CPUS_PER_TASK:-$SLURM_CPUS_ON_NODE}" --shard=$K/$N "$TREE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"'
merge_parts
exit "$status"
