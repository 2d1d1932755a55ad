#!/usr/bin/env bash
# dravik-tree, whose workers digest several files at once in the engine's lanes, against a build
# from before the lanes and beside its peers: `hashdeep -c sha256 -r -j N` (installed with apt-get
# where it is missing and the script runs as root) and N sha256sum processes (xargs -P N, the files
# split evenly among them). Each workload is made in a scratch directory, read once into the page
# cache and timed warm:
#   mib      1,000 files of 1 MiB of random bytes, one directory
#   include  a copy of $INCLUDE (default /usr/include), regular files and directories only
#   small    200,000 files of 0 to 999 bytes, 20 to a leaf of a tree 4 levels deep
#   big      one 2 GiB file of random bytes
# Prints as Markdown the median wall time of each command (one warm-up, then RUNS runs), and the
# processor time (user + system) of each dravik-tree. The two dravik-trees' outputs must be the
# same bytes, or the script ends with status 1.
#
# Usage: bench/tree_lanes.sh > results.md
#   OLD_BUILD_DIR=dir  the build from before the lanes (required), e.g. made from
#                      `git archive <commit>` with -DCMAKE_BUILD_TYPE=Release
#   BUILD_DIR=dir      the build measured (default build-release)
#   RUNS=n (default 5), JOBS=n (default nproc), WORKLOADS="mib big" (default all four)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
new_tree="${BUILD_DIR:-$root/build-release}/tree/dravik-tree"
old_tree="${OLD_BUILD_DIR:?OLD_BUILD_DIR: the build from before the lanes}/tree/dravik-tree"
runs="${RUNS:-5}"
jobs="${JOBS:-$(nproc)}"
include_source="${INCLUDE:-/usr/include}"
read -r -a workloads <<<"${WORKLOADS:-mib include small big}"
export LC_ALL=C

note() { echo "$*" >&2; }

if [ "$(id -u)" = 0 ]; then
  bash "$root/.ci/install-missing.sh" hashdeep >/dev/null
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tree_lanes.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

make_workload() {
  local dir="$scratch/$1"
  mkdir -p "$dir"
  case "$1" in
    mib)
      for i in $(seq -w 0 999); do head -c 1048576 /dev/urandom >"$dir/f$i"; done ;;
    include)
      cp -a "$include_source/." "$dir"
      find "$dir" ! -type f ! -type d -delete
      find "$dir" -name '*[*?]*' -prune -exec rm -rf {} + ;;
    small)
      python3 - "$dir" <<'PY'
import os, random, sys
random.seed(1)
root = sys.argv[1]
for a in range(10):
    for b in range(10):
        for c in range(10):
            for d in range(10):
                leaf = os.path.join(root, str(a), str(b), str(c), str(d))
                os.makedirs(leaf)
                for f in range(20):
                    with open(os.path.join(leaf, "f%d" % f), "wb") as out:
                        out.write(os.urandom(random.randrange(1000)))
PY
      ;;
    big)
      head -c $((2 << 30)) /dev/urandom >"$dir/big" ;;
  esac
  find "$dir" -type f -print0 | xargs -0 cat >/dev/null
}

# Median wall seconds of `runs` runs after one warm-up; the processor time of the last run goes to
# $scratch/cpu.
time_runs() {
  "$@" >/dev/null 2>&1 || true
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$scratch/cpu" "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'
}

cpu() { awk '{ printf "%.2f", $1 + $2 }' "$scratch/cpu"; }

# N sha256sum processes over the files of the working directory, split evenly among them.
cat >"$scratch/sums.sh" <<SUMS
#!/usr/bin/env bash
count=\$(find . -type f | wc -l)
find . -type f -print0 | xargs -0 -P $jobs -n \$(((count + $jobs - 1) / $jobs)) sha256sum
SUMS
chmod +x "$scratch/sums.sh"

status=0
echo "| Workload (N = $jobs) | dravik-tree -j N | processor time | before the lanes | processor time | hashdeep -j N | N sha256sum |"
echo "|---|---|---|---|---|---|---|"
for w in "${workloads[@]}"; do
  note "making $w"
  make_workload "$w"
  cd "$scratch/$w"
  note "timing $w"
  "$new_tree" -j "$jobs" . >"$scratch/new.out" || true
  "$old_tree" -j "$jobs" . >"$scratch/old.out" || true
  if ! cmp -s "$scratch/new.out" "$scratch/old.out"; then
    note "$w: the outputs differ"
    status=1
  fi
  new=$(time_runs "$new_tree" -j "$jobs" .); new_cpu=$(cpu)
  old=$(time_runs "$old_tree" -j "$jobs" .); old_cpu=$(cpu)
  hd="-"
  if command -v hashdeep >/dev/null; then
    hd=$(time_runs hashdeep -c sha256 -r -j "$jobs" .)
  fi
  sums=$(time_runs "$scratch/sums.sh")
  echo "| $w | $new s | $new_cpu s | $old s | $old_cpu s | $hd s | $sums s |"
  cd "$scratch"
  rm -rf "${scratch:?}/$w"
done
exit "$status"
