#!/usr/bin/env bash
# Writes a check file for every regular file under DIR to standard output, spreading the work over
# JOBS dravik processes (default: the number of cores). Verify it from DIR: cd DIR && dravik -c FILE.
#
#   parallel-check.sh DIR [JOBS] > tree.chk
#
# - Each process writes a part file of its own: the blocks of lines of parallel writers to one file
#   come in no set order. The parts are joined in a fixed order, so the same tree always gives the
#   same check file.
# - Names are listed from "." inside DIR, so each one begins with "./" and none is taken for an
#   option; they travel NUL-separated, so spaces and line breaks in names do no harm.
# - dravik expands "*" and "?" in the last path component itself, so a name holding them matches
#   itself and possibly other files. Such names are handed over one at a time and only the check
#   line for the name itself is kept.
# - Symbolic links are not followed. A name that no check line can hold (a line break, for one) is
#   reported by dravik; the check file leaves it out and the script ends with status 2.
set -euo pipefail
shopt -s nullglob
export LC_ALL=C

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: parallel-check.sh DIR [JOBS] > CHECKFILE" >&2
  exit 1
fi
dir=$1
jobs=${2:-$(nproc)}
parts=$(mktemp -d)
trap 'rm -rf "$parts"' EXIT

cd -- "$dir"
# The names in sorted order; those with wildcards in their last component go apart.
find . -type f -print0 | sort -z >"$parts/all"
grep -z -v '/[^/]*[*?][^/]*$' "$parts/all" >"$parts/plain" || true
grep -z '/[^/]*[*?][^/]*$' "$parts/all" >"$parts/wild" || true

# Consecutive runs of the sorted list, one per process; -e leaves out empty runs.
split -t '\0' -e -n "l/$jobs" -d -a 4 "$parts/plain" "$parts/names."

status=0
pids=()
for names in "$parts"/names.*; do
  xargs -0 dravik <"$names" >"$names.chk" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=2
done

: >"$parts/wild.chk"
while IFS= read -r -d '' name; do
  if ! dravik "$name" >"$parts/one.chk"; then
    status=2
  fi
  # The path of a check line starts at its 69th character.
  name=$name awk 'substr($0, 69) == ENVIRON["name"]' "$parts/one.chk" >>"$parts/wild.chk"
done <"$parts/wild"

cat "$parts"/names.*.chk "$parts/wild.chk"
exit "$status"
