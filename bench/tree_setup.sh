# Sourced by the dravik-tree benchmarks, with `root` and `build` set: installs the Debian packages
# named where they are missing, builds dravik-tree for Release in $build ($tree_tool), and makes
# the scratch directory $work, removed at exit.
#
#   . "$root/bench/tree_setup.sh" [PACKAGE...]
bash "$root/.ci/install-missing.sh" "$@" >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target dravik-tree >/dev/null
tree_tool="$build/tree/dravik-tree"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
note() { echo "$*" >&2; }
