#!/usr/bin/env bash
# The engine and the command as users get them: each of a static and a shared build is installed
# into a scratch prefix and used from C++ and C through find_package, pkg-config, add_subdirectory
# and FetchContent; the static build is packaged as .deb files, checked with lintian, installed
# with dpkg, run and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
expected=4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32
consumers=$root/tests/consumers

as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "installing packages needs root or sudo" >&2
    return 1
  fi
}

cleanup() {
  if dpkg-query -W -f='${Status}' dravik 2>/dev/null | grep -q installed; then
    as_root dpkg -r dravik libveltrane-dev >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

need_deb() {
  if ! command -v "$1" >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq "$2" </dev/null >/dev/null
  fi
}
need_deb pkg-config pkg-config
need_deb dpkg-shlibdeps dpkg-dev
need_deb lintian lintian

# Runs a consumer and checks that it printed the digest of "abc".
check_digest() {
  local label=$1 out
  shift
  out=$("$@")
  echo "$label: $out"
  if [ "$out" != "$expected" ]; then
    echo "$label printed the wrong digest, expected $expected" >&2
    exit 1
  fi
}

# The usage examples of docs/library.md are lines of the consumers that run below.
for lang in cpp c; do
  sed -n '/^```'$lang'$/,/^```$/p' docs/library.md | sed '/^```/d; /^$/d' |
    while IFS= read -r line; do
      grep -Fxq -- "$line" <(sed 's/^  //' "$consumers/main.$lang") || {
        echo "docs/library.md shows a line that tests/consumers/main.$lang lacks: $line" >&2
        exit 1
      }
    done
done

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  build=$work/build-$kind
  prefix=$work/prefix-$kind
  echo "== $kind library"
  # The static build also makes the packages, so it takes Debian's prefix and, with it, the
  # multiarch library directory; the shared one keeps the default prefix and its plain lib/.
  configure_prefix=()
  [ "$kind" = static ] && configure_prefix=(-DCMAKE_INSTALL_PREFIX=/usr)
  cmake -S . -B "$build" -DBUILD_SHARED_LIBS=$shared -DDRAVIK_BUILD_TESTS=OFF \
    -DDRAVIK_BUILD_BENCH=OFF "${configure_prefix[@]}" >/dev/null
  cmake --build "$build" -j8 >/dev/null
  cmake --install "$build" --prefix "$prefix" >/dev/null
  echo "installed tree:"
  (cd "$work" && find "prefix-$kind" | sort)

  if [ "$kind" = shared ]; then
    lib=$(find "$prefix" -name 'libveltrane.so.1' -print -quit)
    echo "nm -D --defined-only $(basename "$lib"):"
    nm -D --defined-only "$lib"
    # Exactly the public interface: the classes' public members and the C functions.
    nm -D --defined-only -C "$lib" | cut -d ' ' -f 3- | sed 's/(.*//' | sort -u >"$work/exported"
    printf '%s\n' 'veltrane::absorb' 'veltrane::finish' 'veltrane::step' 'veltrane::veltrane' \
      'veltrane::~veltrane' veltrane_digest veltrane_final veltrane_free veltrane_new \
      veltrane_step veltrane_update 'veltrane_lanes::absorb' 'veltrane_lanes::add' \
      'veltrane_lanes::busy' 'veltrane_lanes::veltrane_lanes' veltrane_lanes_add \
      veltrane_lanes_busy veltrane_lanes_free veltrane_lanes_new veltrane_lanes_update |
      sort >"$work/public"
    if ! cmp -s "$work/exported" "$work/public"; then
      echo "the shared library exports other symbols than the public interface:" >&2
      diff "$work/public" "$work/exported" >&2 || true
      exit 1
    fi
  fi

  cmake -S "$consumers/find_package" -B "$work/fp-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/fp-$kind" >/dev/null
  check_digest "find_package, C++, $kind" "$work/fp-$kind/consumer"

  cmake -S "$consumers/c_find_package" -B "$work/cfp-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/cfp-$kind" >/dev/null
  check_digest "find_package, C, $kind" "$work/cfp-$kind/consumer"

  # SameMajorVersion: a request for an older major version is refused, not met by 1.x.
  if cmake -S "$consumers/find_package" -B "$work/fp-old-$kind" -DCMAKE_PREFIX_PATH="$prefix" \
    -DVELTRANE_WANT=0.9 >/dev/null 2>&1; then
    echo "find_package(veltrane 0.9) accepted version 1" >&2
    exit 1
  fi

  # The prefix comes from where the .pc file lies, not from the configure-time prefix.
  pc_dir=$(dirname "$(find "$prefix" -name veltrane.pc -print -quit)")
  export PKG_CONFIG_PATH=$pc_dir
  libdir=$(pkg-config --variable=libdir veltrane)
  case $libdir in
    "$prefix"/*) ;;
    *)
      echo "veltrane.pc points outside the install prefix: $libdir" >&2
      exit 1
      ;;
  esac
  read -r -a flags <<<"$(pkg-config --cflags --libs veltrane)"
  echo "pkg-config --cflags --libs veltrane: ${flags[*]}"
  c++ -std=c++17 "$consumers/main.cpp" "${flags[@]}" -Wl,-rpath,"$libdir" -o "$work/pc-cpp-$kind"
  check_digest "pkg-config, C++, $kind" "$work/pc-cpp-$kind"
  # The C compiler alone links it: the library needs no C++ runtime.
  cc -std=c99 "$consumers/main.c" "${flags[@]}" -Wl,-rpath,"$libdir" -o "$work/pc-c-$kind"
  check_digest "pkg-config, C, $kind" "$work/pc-c-$kind"
  unset PKG_CONFIG_PATH

  cmake -S "$consumers/add_subdirectory" -B "$work/sub-$kind" -DDRAVIK_SOURCE_DIR="$root" \
    -DBUILD_SHARED_LIBS=$shared >/dev/null
  cmake --build "$work/sub-$kind" >/dev/null
  check_digest "add_subdirectory, C++, $kind" "$work/sub-$kind/consumer"
  if [ -n "$(find "$work/sub-$kind" -name dravik -type f)" ]; then
    echo "add_subdirectory built the command as well as the engine" >&2
    exit 1
  fi
  cmake -S "$consumers/fetch_content" -B "$work/fetch-$kind" -DDRAVIK_SOURCE_DIR="$root" \
    -DBUILD_SHARED_LIBS=$shared >/dev/null
  cmake --build "$work/fetch-$kind" >/dev/null
  check_digest "FetchContent, C++, $kind" "$work/fetch-$kind/consumer"
  cmake --install "$work/sub-$kind" --prefix "$work/sub-prefix-$kind" >/dev/null
  if [ -e "$work/sub-prefix-$kind" ]; then
    echo "the embedded project installed files of its own:" >&2
    find "$work/sub-prefix-$kind" >&2
    exit 1
  fi
done

# The README's build-and-run command as written (but for its parallelism), in a fresh copy of the
# sources: the two programs and the library, no test, benchmark or fuzzer, though GoogleTest and
# Google Benchmark are installed.
echo "== the README's build-and-run command"
first_command=$(bash .ci/readme-command.sh 'cmake -S . -B build && cmake --build build -j && ./')
mkdir "$work/fresh"
git ls-files -z | tar --null -T - -cf - | tar -x -C "$work/fresh"
(cd "$work/fresh" && eval "${first_command// -j / -j8 }" >"$work/fresh.log" 2>&1) ||
  { cat "$work/fresh.log"; echo "the README's first command failed: $first_command" >&2; exit 1; }
for program in tool/dravik tree/dravik-tree; do
  [ -x "$work/fresh/build/$program" ] || { echo "the first command built no $program" >&2; exit 1; }
done
for dir in tests bench fuzz; do
  [ ! -e "$work/fresh/build/$dir" ] || { echo "the first command built $dir/ too" >&2; exit 1; }
done
if grep -q '^Not found' "$work/fresh.log"; then
  echo "the first command noted what it was not asked to build" >&2
  exit 1
fi
echo "$first_command: the programs and the library alone"

# Asked for where neither GoogleTest nor Google Benchmark is installed: one note, no tests and no
# benchmarks, the command built; requiring the tests makes the configure fail instead.
echo "== without GoogleTest and Google Benchmark"
no_deps=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
cmake -S . -B "$work/no-deps" "${no_deps[@]}" -DDRAVIK_BUILD_TESTS=ON -DDRAVIK_BUILD_BENCH=ON \
  >"$work/no-deps.log" 2>&1
grep -v '^-- ' "$work/no-deps.log"
grep -qx 'Not found, so not built: GoogleTest (tests) and Google Benchmark (benchmarks)' \
  "$work/no-deps.log" || { echo "no note on the missing test libraries" >&2; exit 1; }
cmake --build "$work/no-deps" -j8 >/dev/null
"$work/no-deps/tool/dravik" README.md >/dev/null
if cmake -S . -B "$work/no-deps-required" "${no_deps[@]}" -DDRAVIK_REQUIRE_TESTS=ON \
  >/dev/null 2>&1; then
  echo "-DDRAVIK_REQUIRE_TESTS=ON configured without GoogleTest" >&2
  exit 1
fi
# The test command with the benchmarks asked for, where Google Benchmark alone is missing: the
# benchmarks, no tests, are left out with the note.
cmake -S . -B "$work/no-bench-required" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DDRAVIK_REQUIRE_TESTS=ON -DDRAVIK_BUILD_BENCH=ON >"$work/no-bench.log" 2>&1 ||
  { cat "$work/no-bench.log"; echo "-DDRAVIK_REQUIRE_TESTS=ON needs Google Benchmark" >&2; exit 1; }
grep -qx 'Not found, so not built: Google Benchmark (benchmarks)' "$work/no-bench.log" ||
  { echo "no note on the missing Google Benchmark" >&2; exit 1; }

echo "== Debian packages"
build=$work/build-static
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(dravik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
deb=$build/dravik_${version}_$arch.deb
dev_deb=$build/libveltrane-dev_${version}_$arch.deb
for package in "$deb" "$dev_deb"; do
  echo "$(basename "$package"):"
  dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Depends\|Section\):/  &/p'
  dpkg-deb --contents "$package" | awk '{ print "  " $6 }'
done
echo "lintian:"
lintian --fail-on error --display-level '>=info' "$deb" "$dev_deb"

as_root dpkg -i "$deb" "$dev_deb" >/dev/null
printf 'abc' >"$work/abc.txt"
line=$(cd "$work" && /usr/bin/dravik abc.txt)
echo "installed dravik: $line"
if [ "$line" != "==>$expected abc.txt" ]; then
  echo "the installed dravik printed a wrong check line" >&2
  exit 1
fi
(cd "$work" && /usr/bin/dravik abc.txt >check.txt && /usr/bin/dravik -c check.txt)
[ -f /usr/share/man/man1/dravik.1.gz ] || { echo "the man page was not installed" >&2; exit 1; }
# dravik-tree beside it: a tree recorded, verified by dravik and audited by dravik-tree.
mkdir -p "$work/tree/sub"
printf 'abc' >"$work/tree/sub/abc.txt"
(cd "$work" && /usr/bin/dravik-tree tree >tree.chk && /usr/bin/dravik -c tree.chk &&
  /usr/bin/dravik-tree -c tree.chk --audit tree) ||
  { echo "the installed dravik-tree failed" >&2; exit 1; }
[ "$(cat "$work/tree.chk")" = "==>$expected tree/sub/abc.txt" ] ||
  { echo "the installed dravik-tree printed a wrong check line" >&2; exit 1; }
read -r -a flags <<<"$(pkg-config --cflags --libs veltrane)"
cc -std=c99 "$consumers/main.c" "${flags[@]}" -o "$work/system-c"
check_digest "pkg-config, C, installed libveltrane-dev" "$work/system-c"
as_root dpkg -r dravik libveltrane-dev >/dev/null
if command -v dravik >/dev/null || [ -e /usr/bin/dravik ] || [ -e /usr/bin/dravik-tree ]; then
  echo "dravik is still there after dpkg -r" >&2
  exit 1
fi
echo "package checks passed"
