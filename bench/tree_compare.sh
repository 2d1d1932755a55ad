#!/usr/bin/env bash
# Times dravik-tree against its floor, and beside the tools a user would otherwise reach for, on
# seven workloads, each made in a scratch directory, read once into the page cache and timed warm:
#   include  a copy of $INCLUDE (default /usr/include)
#   mib      1,000 files of 1 MiB of random bytes, one directory
#   tiny     20,000 files of 1 to 5 bytes, one directory
#   small    200,000 files of 0 to 999 bytes, 20 to a leaf of a tree 4 levels deep
#            (10 x 10 x 10 x 10 leaf directories)
#   million  1,000,000 files of 1 to 6 bytes, 1,000 to a directory
#   big      one 2 GiB file of random bytes and 10,000 files of 0 to 999 bytes beside it; real
#            bytes, not a sparse file, because the engine's loads follow the data it reads, so
#            zeros could run faster than data a user has
#   share    a copy of $SHARE (default /usr/share)
# The copies keep regular files and directories only, and no file whose name holds "*" or "?"
# (which dravik expands), so that every tool reads the same files.
#
# The floor of a workload for N threads is the largest of: (a) `find . -type f` listing it (median
# wall time), (b) the processor time (user + system, mean) of `dravik-tree -j 1`, one worker whose
# files share the engine's lanes, divided by N, and (c) dravik on its largest file alone (median
# wall time). Prints as Markdown, for each workload, dravik-tree -j N's median against that floor
# (target: at most 1.2 times it) and beside its peers; dravik-tree's scaling from 1 to N threads on
# include and mib; and its peak memory. Checks its output against dravik's lines and with dravik -c,
# and ends with status 1 when they disagree. Progress notes go to standard error.
#
# Usage: bench/tree_compare.sh > results.md
#   RUNS=n        timed runs of each command, after one warm-up (default 5)
#   JOBS=n        N, the threads of dravik-tree and the processes of the parallel peers (nproc)
#   SCALE=f       multiply every file count, and the size of big's large file, by f; the copies
#                 keep an even f of their files (all when f >= 1). SCALE=0.01 RUNS=2 is a quick
#                 run of about half a minute
#   WORKLOADS="include tiny"   only these workloads, in this order, by the names above (default
#                 all seven)
#   PEER_LIMIT=s  a peer whose one trial run on a workload takes over s seconds is not timed on
#                 it (default 10)
#   BUILD_DIR=dir another build (default build-release); INCLUDE=dir, SHARE=dir to copy others
# Full size: about 25 to 30 minutes on 15 threads, at most 2.3 GB of scratch files under $TMPDIR
# (each workload is removed before the next is made).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
runs="${RUNS:-5}"
jobs="${JOBS:-$(nproc)}"
scale="${SCALE:-1}"
peer_limit="${PEER_LIMIT:-10}"
include_source="${INCLUDE:-/usr/include}"
share_source="${SHARE:-/usr/share}"
target=1.2
all_workloads=(include mib tiny small million big share)
workload_list="${WORKLOADS:-${all_workloads[*]}}"
read -r -a workloads <<<"${workload_list//,/ }"
export LC_ALL=C

note() { echo "$*" >&2; }
for dir in "${workloads[@]}"; do
  case " ${all_workloads[*]} " in
    *" $dir "*) ;;
    *) note "unknown workload '$dir'; the workloads are: ${all_workloads[*]}"; exit 2 ;;
  esac
done
if ! awk -v s="$scale" 'BEGIN { exit !(s + 0 > 0) }'; then
  note "SCALE must be a positive number, not '$scale'"
  exit 2
fi

bash "$root/.ci/install-missing.sh" hyperfine hashdeep b3sum time >/dev/null

note "building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target dravik dravik-tree >/dev/null
# The timed commands find the two programs of this build.
export PATH="$build/tree:$build/tool:$PATH"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# n scaled by SCALE, at least 1.
scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { m = int(n * s + 0.5); print (m < 1 ? 1 : m) }'; }
# 1234567 -> 1,234,567
grouped() { awk -v n="$1" 'BEGIN { s = sprintf("%d", n)
  while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); print s }'; }
seconds_function='function seconds(s) {
  return s < 1 ? sprintf("%.1f ms", s * 1000) : sprintf("%.3f s", s) }'
bytes_function='function bytes(b) {
  return b < 1000 ? sprintf("%d B", b) : b < 1e6 ? sprintf("%.1f kB", b / 1e3) \
    : sprintf("%.2f MB", b / 1e6) }'
seconds() { awk -v s="$1" "$seconds_function"' BEGIN { printf "%s", seconds(s) }'; }

# A file of 0 to 999 bytes for each i, the lengths spread evenly over i.
small_file='BEGIN { srand(1)
  for (k = 0; k < 2000; k++) block = block sprintf("%c", 97 + int(rand() * 26)) }
function small(f, i) { printf "%s", substr(block, 1 + i % 1000, (i * 7919) % 1000) > f; close(f) }'

# Copies the directories and the regular files under SOURCE, an even SCALE of the files, to DIR.
copy_tree() {
  local source="$1" dir="$2"
  mkdir "$dir"
  (cd "$source" && find . -mindepth 1 \( -type d -o -type f ! -name '*[*?]*' \) -printf '%y %p\0') |
    awk -v s="$scale" 'BEGIN { RS = ORS = "\0" }
      substr($0, 1, 1) == "d" || s >= 1 || int(++n * s) > int((n - 1) * s) {
        print substr($0, 3) }' |
    tar -C "$source" -c -f - --null --no-recursion -T - | tar -C "$dir" -x -f -
}

declare -A label
make_workload() {
  local dir="$1" path="$work/$1" n
  case "$dir" in
    include | share)
      local source="$include_source"
      if [ "$dir" = share ]; then source="$share_source"; fi
      copy_tree "$source" "$path"
      label[$dir]="copy of $source"
      if awk -v s="$scale" 'BEGIN { exit !(s < 1) }'; then
        label[$dir]="copy of $(awk -v s="$scale" 'BEGIN { print s * 100 }') % of $source's files"
      fi ;;
    mib)
      n="$(scaled 1000)"
      mkdir "$path"
      head -c "${n}M" /dev/urandom | split -b 1M -a 6 -d - "$path/m"
      label[$dir]="$(grouped "$n") files of 1 MiB" ;;
    tiny)
      n="$(scaled 20000)"
      mkdir "$path"
      (cd "$path" && awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) {
        f = sprintf("t%06d", i); printf "%d", i > f; close(f) } }')
      label[$dir]="$(grouped "$n") files of 1–${#n} bytes, one directory" ;;
    small)
      n="$(scaled 200000)"
      mkdir "$path"
      (cd "$path" && awk -v n="$n" 'BEGIN { for (leaf = 0; leaf * 20 < n; leaf++)
          printf "%d/%d/%d/%d\n", int(leaf / 1000), int(leaf / 100) % 10, int(leaf / 10) % 10,
            leaf % 10 }' |
        xargs mkdir -p &&
        awk -v n="$n" "$small_file"'
          BEGIN { for (i = 0; i < n; i++) { leaf = int(i / 20)
            small(sprintf("%d/%d/%d/%d/s%06d", int(leaf / 1000), int(leaf / 100) % 10,
              int(leaf / 10) % 10, leaf % 10, i), i) } }')
      label[$dir]="$(grouped "$n") files of 0–999 bytes, 20 to a leaf of a 4-level tree"
      label[$dir]+=" (10×10×10×10 leaves)" ;;
    million)
      n="$(scaled 1000000)"
      mkdir "$path"
      (cd "$path" && awk -v n="$n" 'BEGIN { for (d = 0; d * 1000 < n; d++) printf "d%04d\n", d }' |
        xargs mkdir &&
        awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) {
          f = sprintf("d%04d/f%03d", int(i / 1000), i % 1000); printf "%d", i > f; close(f) } }')
      local last=$((n - 1))
      label[$dir]="$(grouped "$n") files of 1–${#last} bytes, 1,000 to a directory" ;;
    big)
      local mib
      mib="$(scaled 2048)"
      n="$(scaled 10000)"
      mkdir "$path"
      head -c "${mib}M" /dev/urandom >"$path/big"
      (cd "$path" && awk -v n="$n" "$small_file"'
        BEGIN { for (i = 0; i < n; i++) small(sprintf("s%05d", i), i) }')
      label[$dir]="one file of $(grouped "$mib") MiB and $(grouped "$n") files of 0–999 bytes"
      label[$dir]+=" beside it" ;;
  esac
  sync
  find "$path" -type f -print0 | xargs -0 -s 1000000 cat >/dev/null
}

# Median wall seconds of each "key" "command" pair, timed in one hyperfine run from inside the
# workload's directory DIR with SHELL (bash, or none for a plain command, which spares the
# correction for the shell's own start on runs of a few milliseconds), and its mean processor
# seconds (user and system); stored in median["DIR|key"] and cpu["DIR|key"]. Standard output
# goes to a file, as a check file's would.
declare -A median cpu
time_side_by_side() {
  local dir="$1" shell="$2" csv="$work/timing.csv" arguments=()
  shift 2
  while [ $# -gt 0 ]; do
    arguments+=(-n "$1" "$2")
    shift 2
  done
  if [ ${#arguments[@]} -eq 0 ]; then return; fi
  if ! (cd "$work/$dir" && hyperfine --style none --shell "$shell" --warmup 1 --runs "$runs" \
    --output "$work/output" --export-csv "$csv" "${arguments[@]}" >/dev/null \
    2>"$work/hyperfine.log"); then
    cat "$work/hyperfine.log" >&2
    exit 1
  fi
  while IFS=, read -r key wall processor_seconds; do
    median["$dir|$key"]="$wall"
    cpu["$dir|$key"]="$processor_seconds"
  done < <(awk -F, 'NR > 1 { print $1 "," $4 "," $5 + $6 }' "$csv")
}

# Every command runs from inside the workload's directory on ".", so that each name begins with
# "./" and none is taken for an option. xargs -s gives a tool up to 1 MB of names a process.
names="find . -type f -print0 | xargs -0 -s 1000000"
peer_keys=(tree hashdeep b3sum sha256sum-P sha256sum)
declare -A peer_command=(
  [tree]="dravik-tree -j $jobs ."
  [hashdeep]="hashdeep -c sha256 -r -j $jobs ."
  [b3sum]="$names b3sum"
  [sha256sum-P]="find . -type f -print0 | xargs -0 -P $jobs -n 64 sha256sum"
  [sha256sum]="$names sha256sum")
declare -A peer_heading=(
  [tree]="\`dravik-tree -j $jobs .\`"
  [hashdeep]="\`hashdeep -c sha256 -r -j $jobs .\`"
  [b3sum]="b3sum"
  [sha256sum-P]="sha256sum, \`xargs -P $jobs -n 64\`"
  [sha256sum]="sha256sum")

thread_counts=()
for j in 1 2 4 8; do
  if [ "$j" -lt "$jobs" ]; then thread_counts+=("$j"); fi
done
thread_counts+=("$jobs")

declare -A files megabytes largest_bytes skipped peak_kib verdict
failed=0
started=$SECONDS
for dir in "${workloads[@]}"; do
  note "making $dir"
  make_workload "$dir"
  path="$work/$dir"
  files[$dir]="$(find "$path" -type f -printf . | wc -c)"
  megabytes[$dir]="$(find "$path" -type f -printf '%s\n' |
    awk '{ s += $1 } END { printf "%.2f", s / 1e6 }')"
  largest="$(cd "$path" && find . -type f -printf '%s %p\0' | awk 'BEGIN { RS = "\0" }
    NR == 1 || $1 + 0 > size { size = $1 + 0; line = $0 } END { print line }')"
  largest_bytes[$dir]="${largest%% *}"

  note "timing $dir: floor and dravik-tree -j $jobs"
  time_side_by_side "$dir" none \
    find "find . -type f" \
    largest "dravik $(printf %q "${largest#* }")" \
    tree "${peer_command[tree]}"
  time_side_by_side "$dir" none cpu "dravik-tree -j 1 ."

  note "timing $dir: peers"
  pairs=()
  for key in "${peer_keys[@]:1}"; do
    status=0
    (cd "$path" && timeout "$peer_limit" bash -c "${peer_command[$key]}" >/dev/null 2>&1) ||
      status=$?
    if [ "$status" -eq 124 ]; then
      skipped["$dir|$key"]="skipped: one run took over $peer_limit s"
    else
      pairs+=("$key" "${peer_command[$key]}")
    fi
  done
  time_side_by_side "$dir" bash "${pairs[@]}"

  if [ "$dir" = include ] || [ "$dir" = mib ]; then
    note "timing $dir: scaling"
    pairs=()
    for j in "${thread_counts[@]}"; do pairs+=("threads $j" "dravik-tree -j $j ."); done
    time_side_by_side "$dir" none "${pairs[@]}"
  fi

  note "checking the output on $dir"
  list="$work/$dir.chk"
  tree_status=0 reference_status=0 check_status=0
  (cd "$path" && /usr/bin/time -f %M -o "$work/peak" dravik-tree -j "$jobs" . >"$list") ||
    tree_status=$?
  peak_kib[$dir]="$(tail -n 1 "$work/peak")"
  (cd "$path" && find . -type f -print0 | sort -z | xargs -0 dravik >"$list.dravik") ||
    reference_status=$?
  (cd "$path" && dravik -c "$list" >"$list.ok") || check_status=$?
  ok_lines="$(grep -c '^OK: ' "$list.ok" || true)"
  if [ "$tree_status" -ne 0 ] || [ "$reference_status" -ne 0 ]; then
    verdict[$dir]="status $tree_status from dravik-tree, $reference_status from dravik"
    failed=1
  elif ! cmp -s "$list" "$list.dravik"; then
    verdict[$dir]="differs from find \\| sort \\| xargs dravik"
    failed=1
  elif [ "$check_status" -ne 0 ] || [ "$ok_lines" -ne "${files[$dir]}" ]; then
    verdict[$dir]="dravik -c: status $check_status, $ok_lines OK of ${files[$dir]}"
    failed=1
  else
    verdict[$dir]="same as dravik's lines, all OK"
  fi
  rm -rf "$path" "$list" "$list.dravik" "$list.ok"
  note "$dir done, $((SECONDS - started)) s so far"
done

rerun=""
for variable in SCALE WORKLOADS RUNS JOBS PEER_LIMIT BUILD_DIR INCLUDE SHARE; do
  value="${!variable:-}"
  if [ -z "$value" ]; then continue; fi
  if ! [[ "$value" =~ ^[A-Za-z0-9_./,:+-]+$ ]]; then value="'${value//\'/\'\\\'\'}'"; fi
  rerun+="$variable=$value "
done
rerun+="bench/tree_compare.sh > results.md"
commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
# This script's own edits say nothing about the programs timed.
if [ -n "$(git -C "$root" status --porcelain -uno -- . ':!bench' 2>/dev/null)" ]; then
  commit+=" with local changes"
fi
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors," \
  "$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr);" \
  "dravik at $commit. N = $jobs threads; medians of $runs runs after one warm-up (processor" \
  "times are means), warm page cache, standard output to a file. Rerun: \`$rerun\`"
echo

echo "The floor is the largest of \`find . -type f\` (median), the processor time of one" \
  "worker whose files share the engine's lanes (\`dravik-tree -j 1 .\`, user + system) divided" \
  "by $jobs, and" \
  "\`dravik\` on the largest file alone (median). Target: \`dravik-tree -j $jobs .\` within" \
  "$target × the floor."
echo
echo "| workload | files | MB | \`find . -type f\` | one worker's processor time / $jobs |" \
  "\`dravik\` on the largest file | floor | \`dravik-tree -j $jobs .\` | ratio |" \
  "within $target × |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for dir in "${workloads[@]}"; do
  awk -v label="${label[$dir]}" -v files="$(grouped "${files[$dir]}")" -v mb="${megabytes[$dir]}" \
    -v find="${median["$dir|find"]}" -v cpu="${cpu["$dir|cpu"]}" -v jobs="$jobs" \
    -v largest="${median["$dir|largest"]}" -v size="${largest_bytes[$dir]}" \
    -v tree="${median["$dir|tree"]}" -v target="$target" "$seconds_function $bytes_function"'
    BEGIN {
      share = cpu / jobs
      floor = find; term = "find"
      if (share > floor) { floor = share; term = "processor time" }
      if (largest > floor) { floor = largest; term = "largest file" }
      ratio = tree / floor
      printf "| %s | %s | %s | %s | %s (%.3f s / %d) | %s (%s) | %s (%s) | %s | **%.2f** | %s |\n",
        label, files, mb, seconds(find), seconds(share), cpu, jobs, seconds(largest), bytes(size),
        seconds(floor), term, seconds(tree), ratio, (ratio <= target ? "met" : "NOT met") }'
done

echo
echo "Peers on the same files: b3sum and sha256sum get the names from \`$names\`, the" \
  "parallel sha256sum from \`find . -type f -print0 | xargs -0 -P $jobs -n 64 sha256sum\`;" \
  "a peer whose trial run took over $peer_limit s is not timed. Fastest in bold."
echo
heading="| workload |"
rule="|---|"
for key in "${peer_keys[@]}"; do
  heading+=" ${peer_heading[$key]} |"
  rule+="---|"
done
echo "$heading"
echo "$rule"
for dir in "${workloads[@]}"; do
  fastest=""
  for key in "${peer_keys[@]}"; do
    wall="${median["$dir|$key"]:-}"
    if [ -z "$wall" ]; then continue; fi
    if [ -z "$fastest" ] || awk -v a="$wall" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
      fastest="$wall"
    fi
  done
  row="| ${label[$dir]} |"
  for key in "${peer_keys[@]}"; do
    wall="${median["$dir|$key"]:-}"
    if [ -z "$wall" ]; then
      row+=" ${skipped["$dir|$key"]} |"
    elif [ "$wall" = "$fastest" ]; then
      row+=" **$(seconds "$wall")** |"
    else
      row+=" $(seconds "$wall") |"
    fi
  done
  echo "$row"
done

scaled_dirs=()
for dir in "${workloads[@]}"; do
  if [ "$dir" = include ] || [ "$dir" = mib ]; then scaled_dirs+=("$dir"); fi
done
if [ ${#scaled_dirs[@]} -gt 0 ]; then
  echo
  echo "Scaling of \`dravik-tree -j J .\` (speed-up against -j 1):"
  echo
  heading="| threads |"
  rule="|---|"
  for dir in "${scaled_dirs[@]}"; do
    heading+=" ${label[$dir]} | speed-up | per thread |"
    rule+="---|---|---|"
  done
  echo "$heading"
  echo "$rule"
  for j in "${thread_counts[@]}"; do
    row="| -j $j |"
    for dir in "${scaled_dirs[@]}"; do
      row+="$(awk -v s="${median["$dir|threads $j"]}" -v s1="${median["$dir|threads 1"]}" \
        -v j="$j" "$seconds_function"'
        BEGIN { printf " %s | %.2f | %.2f |", seconds(s), s1 / s, s1 / s / j }')"
    done
    echo "$row"
  done
fi

echo
echo "| workload | peak resident memory of \`dravik-tree -j $jobs .\`" \
  "(target: at most 65,536 KiB) | output |"
echo "|---|---|---|"
for dir in "${workloads[@]}"; do
  echo "| ${label[$dir]} | $(grouped "${peak_kib[$dir]}") KiB | ${verdict[$dir]} |"
done
exit "$failed"
