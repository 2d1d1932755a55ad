# Sourced by the dravik-tree benchmarks, with `root` and `build` set: installs the Debian packages
# named where they are missing, builds dravik-tree for Release in $build ($tree_tool), and makes
# the scratch directory $work, removed at exit; make_small_files DIR [BYTES] makes the 200,000
# files of bench/tree_update.sh in DIR.
#
#   . "$root/bench/tree_setup.sh" [PACKAGE...]
bash "$root/.ci/install-missing.sh" "$@" >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target dravik-tree >/dev/null
tree_tool="$build/tree/dravik-tree"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
note() { echo "$*" >&2; }

# 200,000 files over the 1,024 leaves of a binary tree 10 levels deep: of 1 to 3 bytes, or of
# BYTES bytes each when given and not empty.
make_small_files() {
  mkdir -p "$1"/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}/{0,1}
  (cd "$1" && awk -v bytes="${2-}" 'BEGIN {
    if (bytes != "") { filler = sprintf("%*s", bytes, ""); gsub(/ /, "x", filler) }
    for (i = 0; i < 200000; i++) {
      p = ""; for (b = 0; b < 10; b++) p = p (int((i % 1024) / 2 ^ b) % 2) "/"
      f = p "f" i; if (bytes != "") printf "%s", filler > f; else printf "%d", i % 1000 > f
      close(f) } }')
}
