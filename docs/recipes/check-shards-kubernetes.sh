#!/bin/sh
# The check of CHECKFILE in N shards as a Kubernetes indexed Job (dravik-tree-shards.yaml, beside
# this file): shard K verifies the lines that shard K of the generation wrote. Run it from the
# directory on the share that the generation ran in. Each shard's OK lines go to PARTS/part.K; its
# FAILED reports are shown at the end, in the order of K.
# Set the variables here or in the environment.
N=${N:-8}                           # shards, 1 to 100000
PARTS=${PARTS:-/share/photos.parts} # a directory that the recipe makes, outside the tree
CHECKFILE=${CHECKFILE:-photos.chk}  # the check file to verify
. "$(dirname "$0")/shards.sh"

# As in shards-kubernetes.sh, with the check's step and CHECKFILE in the ConfigMap.
fresh_parts
kubectl delete job dravik-tree-shards --ignore-not-found --cascade=foreground &&
  kubectl delete configmap dravik-tree-shards --ignore-not-found &&
  kubectl create configmap dravik-tree-shards --from-literal=N="$N" --from-literal=PARTS="$PARTS" \
    --from-literal=CHECKFILE="$CHECKFILE" --from-literal=WORKDIR="$PWD" \
    --from-literal=STEP='cd "$WORKDIR" || exit; K=$((JOB_COMPLETION_INDEX + 1)); dravik-tree -c --shard=$K/$N "$CHECKFILE" >"$PARTS/part.$K" 2>"$PARTS/err.$K"; echo $? >"$PARTS/status.$K"' &&
  sed "s/@N@/$N/g" "$(dirname "$0")/dravik-tree-shards.yaml" | kubectl create -f - &&
  wait_for_job dravik-tree-shards
shards_status
exit "$status"
