#!/bin/sh
# One tree in N shards as a Kubernetes indexed Job (dravik-tree-shards.yaml, beside this file),
# merged into one check file: the bytes that one run of dravik-tree TREE writes. Run it from a
# directory on the share that the pods mount, the one that TREE is relative to.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 100000
TREE=${TREE:-photos}                # the tree, spelled as the check lines are to name it
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside TREE
CHECKFILE=${CHECKFILE:-photos.chk}  # written only when every shard ends with status 0
. "$(dirname "$0")/shards.sh"

# The ConfigMap holds every variable that the step uses, and the step: it enters this directory
# and runs shard JOB_COMPLETION_INDEX + 1. A Job and a ConfigMap of an earlier run are deleted
# first, the Job's pods with it.
fresh_parts
kubectl delete job dravik-tree-shards --ignore-not-found --cascade=foreground &&
  kubectl delete configmap dravik-tree-shards --ignore-not-found &&
  kubectl create configmap dravik-tree-shards --from-literal=N="$N" --from-literal=TREE="$TREE" \
    --from-literal=PARTS="$PARTS" --from-literal=WORKDIR="$PWD" \
    --from-literal=STEP='cd "$WORKDIR" || exit; K=$((JOB_COMPLETION_INDEX + 1)); dravik-tree --shard=$K/$N "$TREE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"' &&
  sed "s/@N@/$N/g" "$(dirname "$0")/dravik-tree-shards.yaml" | kubectl create -f - &&
  wait_for_job dravik-tree-shards
merge_parts
exit "$status"
