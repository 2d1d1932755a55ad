# What every recipe in this directory shares; each reads it with . "$(dirname "$0")/shards.sh", so
# copy it beside the recipe. Each shard K leaves three files in PARTS: part.K, its standard output;
# err.K, its standard error; status.K, its exit status, written once it has ended.

# Stops the recipe with status 1 when a variable is not set as it must be, and with status 2 when
# PARTS cannot be made afresh: a directory that is there already may hold parts of an earlier run,
# with a larger N, that would be taken for parts of this one.
fresh_parts() {
  case $N in
  '' | *[!0-9]* | 0* | ???????*) N=0 ;;
  esac
  if [ "$N" = 0 ] || [ "$N" -gt 100000 ] || [ -z "$PARTS" ] || [ -z "$CHECKFILE" ] ||
    [ -d "$CHECKFILE" ]; then
    echo "${0##*/}: set N (1 to 100000 shards), PARTS and CHECKFILE (a file)" >&2
    exit 1
  fi
  mkdir "$PARTS" || exit 2
}

# Shows the shards' standard error in the order of K, and a line for each shard that failed or
# left no status (it never ran, or was stopped before its end). Sets status to that of the whole:
# the largest of the shards' statuses, 2 for a shard without one or with one that dravik-tree
# never ends with.
shards_status() {
  status=0
  K=1
  while [ "$K" -le "$N" ]; do
    [ ! -s "$PARTS/err.$K" ] || cat "$PARTS/err.$K" >&2
    s=
    [ ! -f "$PARTS/status.$K" ] || read -r s <"$PARTS/status.$K"
    case $s in
    0) ;;
    '') echo "${0##*/}: shard $K of $N left no status" >&2 ;;
    *) echo "${0##*/}: shard $K of $N ended with status $s" >&2 ;;
    esac
    case $s in
    0 | 1 | 2 | 4) ;;
    *) s=2 ;;
    esac
    [ "$s" -le "$status" ] || status=$s
    K=$((K + 1))
  done
}

# Sets status as shards_status does and, only when it is 0, writes what the command "$@" prints to
# CHECKFILE: into a new file beside it, renamed into place once it is whole. Otherwise CHECKFILE is
# left as it was.
write_check_file() {
  shards_status
  if [ "$status" != 0 ]; then
    echo "${0##*/}: $CHECKFILE left as it was; the parts are in $PARTS" >&2
    return
  fi
  new=$CHECKFILE.new.$$
  if "$@" >"$new" && mv -f "$new" "$CHECKFILE"; then
    return
  fi
  rm -f "$new"
  echo "${0##*/}: $CHECKFILE could not be written; the parts are in $PARTS" >&2
  status=2
}

# The parts of --shard merged: each is in the byte order of its paths, and dravik-tree --merge keeps
# each note with the line below it, so that the merge gives the bytes of one run.
merged_parts() {
  (cd "$PARTS" && dravik-tree --merge part.*)
}

# The parts of --range joined in the order of K: each holds the lines of the names that begin in
# its range of the list, in the list's order.
joined_parts() {
  K=1
  while [ "$K" -le "$N" ]; do
    cat "$PARTS/part.$K" || return 1
    K=$((K + 1))
  done
}

merge_parts() {
  write_check_file merged_parts
}

join_parts() {
  write_check_file joined_parts
}

# The list of TREE's regular files that the --range recipes share out, made once into PARTS: in
# the byte order of the paths, as one run of dravik-tree TREE writes its lines, NUL-separated so
# that any name goes through. find writes to a file of its own, not into a pipe, whose status
# would be sort's alone: a directory that find cannot read fails the recipe.
list_names() {
  if ! find "$TREE" -type f -print0 >"$PARTS/found" ||
    ! LC_ALL=C sort -z "$PARTS/found" >"$PARTS/names"; then
    echo "${0##*/}: the files of $TREE could not be listed" >&2
    exit 2
  fi
}

# wait_for_job JOB, for the Kubernetes recipes: waits, however long it takes, until the Job has
# ended, complete or failed (failed at the latest when its activeDeadlineSeconds have passed), or is
# gone, and no pod of it runs any more: the pods of a failed Job may still be running while they
# are stopped. While the cluster cannot be asked, it asks again.
wait_for_job() {
  while :; do
    if state=$(kubectl get job "$1" --ignore-not-found \
      -o jsonpath='{.metadata.name} {.status.conditions[?(@.status=="True")].type}'); then
      case " $state " in
      '  ' | *' Complete '* | *' Failed '*) # gone, or ended
        running=$(kubectl get pods --selector=job-name="$1" --field-selector=status.phase=Running \
          -o name) && [ -z "$running" ] && return
        ;;
      esac
    fi
    sleep 10
  done
}
