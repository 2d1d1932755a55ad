#!/usr/bin/env bash
# The Windows leg: dravik.exe cross-built with MinGW-w64, its tests run under Wine, and check
# files carried across in both directions between it and the Linux build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

missing=()
# GoogleTest comes as sources (googletest), built here for the target.
for package in g++-mingw-w64-x86-64-posix wine wine64 googletest; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null
fi

build=$root/build-windows
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DDRAVIK_REQUIRE_TESTS=ON -DDRAVIK_BUILD_BENCH=OFF
cmake --build "$build" -j8

# The toolchain file runs the tests in this prefix too. One server for the whole leg, so that each
# start of a program costs hundredths of a second; it is stopped however the leg ends. Wine's
# background services start with it here, apart from the tests: started by a test, they would
# keep its output pipe open, and CTest would wait for them.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wineboot -i </dev/null >"$build/wineboot.log" 2>&1
# One test at a time: tmpfile() in Wine's C runtime hands the same name to two processes that ask
# at the same moment, and one of them then gets no file.
ctest --test-dir "$build" --output-on-failure

# A check file written by dravik.exe has CR LF line ends and verifies on Linux; one written on
# Linux verifies with dravik.exe. Both name their files with "/", which both platforms take.
cross=$(mktemp -d)
mkdir "$cross/sub"
printf 'abc' >"$cross/test.txt"
printf 'a' >"$cross/sub/x.txt"
cd "$cross"
wine "$build/tool/dravik.exe" test.txt 'sub/*.txt' >windows.chk
"$root/build/tool/dravik" test.txt 'sub/*.txt' >linux.chk
grep -q $'\r$' windows.chk || { echo "windows.chk has no CR LF line ends" >&2; exit 1; }
diff <(tr -d '\r' <windows.chk) linux.chk
diff <("$root/build/tool/dravik" -c windows.chk) <(printf 'OK: test.txt\nOK: sub/x.txt\n')
diff <(wine "$build/tool/dravik.exe" -c linux.chk) <(printf 'OK: test.txt\r\nOK: sub/x.txt\r\n')
cd "$root"
rm -rf "$cross"
echo "check files cross both ways; Windows leg took $((SECONDS - started)) s"
