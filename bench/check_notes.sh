#!/usr/bin/env bash
# Times dravik-tree -c over 200,000 small files in the page cache with a check file whose every line
# has its note of size and time above it, against the same check file without notes, in pairs
# (bench/paired.sh): what reading the notes, and taking each file's stamps before and after it is
# read, costs a check. Prints both medians, the median ratio and both check files' sizes.
#
# Usage: bench/check_notes.sh
#        (RUNS=n pairs, JOBS=n threads instead of nproc, BUILD_DIR=dir for another build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
runs="${RUNS:-10}"
jobs="${JOBS:-$(nproc)}"
export LC_ALL=C

. "$root/bench/tree_setup.sh" python3

note "making the tree in $work"
make_small_files "$work/tree"
cd "$work"
"$tree_tool" -j "$jobs" tree >plain.chk
# The note of each line, as a generation with notes writes it: its file's size and time in UTC.
python3 - <<'PY'
import os, time
with open("plain.chk", "rb") as plain, open("noted.chk", "wb") as noted:
    for line in plain:
        st = os.stat(line[68:-1])
        seconds, nanoseconds = divmod(st.st_mtime_ns, 10**9)
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds))
        noted.write(b"#: size=%d modified=%s.%09dZ\n" % (st.st_size, stamp.encode(), nanoseconds))
        noted.write(line)
PY
"$tree_tool" -j "$jobs" -qc noted.chk
find tree -type f -print0 | xargs -0 cat >/dev/null

note "timing"
echo "dravik-tree -j $jobs -qc, 200,000 files: A with notes, B without"
bash "$root/bench/paired.sh" "$runs" "$tree_tool -j $jobs -qc noted.chk" \
  "$tree_tool -j $jobs -qc plain.chk"
echo "check file: $(stat -c %s plain.chk) bytes without notes, $(stat -c %s noted.chk) with"
