#!/usr/bin/env bash
# Times the Windows build under Wine against its two yardsticks, every command pinned to the same
# JOBS processors: dravik-tree.exe -j JOBS over JOBS large files against JOBS dravik.exe processes
# (one a processor), and dravik-tree.exe -j JOBS on a copy of a system include tree against the
# Linux build's dravik-tree -j JOBS. Then what Wine's file calls cost one by one, and the floor of
# the include tree under Wine: its files opened, read and closed on JOBS threads with no engine.
# Prints Markdown; checks that both builds record the include tree alike.
#
# Usage: bench/windows_compare.sh > results.md
#        (JOBS=n threads and processes, 6; CPUS=list for taskset, the last JOBS processors;
#         RUNS=n runs per command, 5; SIZE=bytes of each large file, 700M; INCLUDE=dir to copy
#         instead of /usr/include; BUILD_DIR and WINDOWS_BUILD_DIR for other builds, and
#         WINDOWS_SOURCE for the Windows programs of another source tree)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="${BUILD_DIR:-$root/build-release}"
windows_source="${WINDOWS_SOURCE:-$root}"
windows_build="${WINDOWS_BUILD_DIR:-$windows_source/build-windows}"
jobs="${JOBS:-6}"
runs="${RUNS:-5}"
size="${SIZE:-700M}"
include_source="${INCLUDE:-/usr/include}"
last_cpu=$(($(nproc) - 1))
first_cpu=$((last_cpu - jobs + 1 > 0 ? last_cpu - jobs + 1 : 0))
cpus="${CPUS:-$first_cpu-$last_cpu}"
export LC_ALL=C

bash "$root/.ci/install-missing.sh" g++-mingw-w64-x86-64-posix wine wine64 hyperfine time \
  >/dev/null

cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux_build" -j8 --target dravik-tree >/dev/null
cmake -S "$windows_source" -B "$windows_build" \
  -DCMAKE_TOOLCHAIN_FILE="$windows_source/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$windows_build" -j8 --target dravik dravik-tree >/dev/null

work="$(mktemp -d)"
# A prefix and one server of the benchmark's own, with Wine's services started before the timing.
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true; rm -rf "$work"' EXIT
wineboot -i </dev/null >/dev/null 2>&1
note() { echo "$*" >&2; }

calls="$work/win32_file_calls.exe"
x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -static "$root/bench/win32_file_calls.cpp" \
  -lntdll -o "$calls"
cp "$windows_build/tool/dravik.exe" "$windows_build/tree/dravik-tree.exe" "$work"
linux_tree="$linux_build/tree/dravik-tree"

note "making the workloads in $work"
# Random bytes: Wine reads a sparse file's holes at a fraction of the speed of data.
mkdir "$work/large"
for i in $(seq "$jobs"); do
  head -c "$size" /dev/urandom >"$work/large/f$i"
done
mkdir "$work/include"
cp -R "$include_source/." "$work/include"
find "$work/include" ! -type f ! -type d -delete
(cd "$work/include" && find . -type f | sed 's|^\./||') >"$work/include.list"
find "$work" -type f -print0 | xargs -0 cat >/dev/null

# Median wall seconds of each "name" "command" pair, timed side by side in one hyperfine run from
# inside DIR; stored in median["name"]. Standard output goes to a file.
declare -A median
time_side_by_side() {
  local dir="$1" csv="$work/timing.csv" arguments=()
  shift
  while [ $# -gt 0 ]; do
    arguments+=(-n "$1" "$2")
    shift 2
  done
  (cd "$dir" && hyperfine --style none --shell bash --warmup 1 --runs "$runs" \
    --output "$work/output" --export-csv "$csv" "${arguments[@]}" >/dev/null)
  while IFS=, read -r name _ _ med _; do
    median["$name"]="$med"
  done < <(tail -n +2 "$csv")
}

# The processors of CPUS one by one, for the processes pinned one to each.
cpu_list=()
IFS=, read -ra cpu_parts <<<"$cpus"
for part in "${cpu_parts[@]}"; do
  if [[ $part == *-* ]]; then cpu_list+=($(seq "${part%-*}" "${part#*-}")); else cpu_list+=("$part"); fi
done
processes=""
for i in $(seq "$jobs"); do
  processes+="taskset -c ${cpu_list[$(((i - 1) % ${#cpu_list[@]}))]} wine ../dravik.exe f$i & "
done
processes+="wait"

note "timing $jobs large files"
time_side_by_side "$work/large" \
  "dravik-tree.exe -j $jobs" "taskset -c $cpus wine ../dravik-tree.exe -j $jobs ." \
  "$jobs dravik.exe" "$processes"
large_tree="${median["dravik-tree.exe -j $jobs"]}"
large_processes="${median["$jobs dravik.exe"]}"
note "timing the include tree"
time_side_by_side "$work/include" \
  "dravik-tree.exe -j $jobs" "taskset -c $cpus wine ../dravik-tree.exe -j $jobs ." \
  "Linux dravik-tree -j $jobs" "taskset -c $cpus $linux_tree -j $jobs ." \
  "open-read-close on $jobs threads" "taskset -c $cpus wine ../win32_file_calls.exe open ../include.list $jobs"
include_tree="${median["dravik-tree.exe -j $jobs"]}"
include_linux="${median["Linux dravik-tree -j $jobs"]}"
include_floor="${median["open-read-close on $jobs threads"]}"

(cd "$work/include" && wine ../dravik-tree.exe -j "$jobs" . | tr -d '\r' >"$work/windows.chk")
(cd "$work/include" && "$linux_tree" -j "$jobs" . >"$work/linux.chk")
same=yes
cmp -s "$work/windows.chk" "$work/linux.chk" || same=no

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
seconds() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }

echo "Wine $(wine --version), $jobs processors ($cpus), medians of $runs runs after one warm-up."
echo
echo "| work | Windows build | yardstick | ratio | target |"
echo "|---|---|---|---|---|"
echo "| $jobs files of $size, \`dravik-tree.exe -j $jobs\` against $jobs \`dravik.exe\`" \
  "| $(seconds "$large_tree") | $(seconds "$large_processes")" \
  "| $(ratio "$large_tree" "$large_processes") | 1.2 |"
echo "| copy of $include_source ($(wc -l <"$work/include.list") files)," \
  "\`dravik-tree.exe -j $jobs\` against Linux \`dravik-tree -j $jobs\`" \
  "| $(seconds "$include_tree") | $(seconds "$include_linux")" \
  "| $(ratio "$include_tree" "$include_linux") | 1.3 |"
echo "| the same files opened, read and closed under Wine on $jobs threads, no engine" \
  "| $(seconds "$include_floor") | $(seconds "$include_linux")" \
  "| $(ratio "$include_floor" "$include_linux") | |"
echo
echo "Both builds record the include tree alike: $same."
echo
(cd "$work/include" && taskset -c "$first_cpu" wine ../win32_file_calls.exe calls \
  "$(head -n 1 "$work/include.list")")
[ "$same" = yes ]
