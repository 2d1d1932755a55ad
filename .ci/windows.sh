#!/usr/bin/env bash
# The Windows leg: dravik.exe cross-built with MinGW-w64, its tests run under Wine, check files
# carried across in both directions between it and the Linux dravik in build/ (built here first
# where it is missing), and the download zip unpacked and its dravik.exe run. Installs what it
# needs where it is missing; runs from any directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

# GoogleTest comes as sources (googletest), built here for the target; groff makes the man page
# text of the download.
bash .ci/install-missing.sh g++-mingw-w64-x86-64-posix wine wine64 googletest groff-base

# The Linux dravik and dravik-tree for the check files that cross over; up to date already after
# the test command.
cmake -S . -B build >/dev/null
cmake --build build -j8 --target dravik dravik-tree >/dev/null

# The configure line of docs/windows.md, run as it stands there.
build=$root/build-windows
configure=$(bash .ci/readme-command.sh 'cmake -S . -B build-windows ' docs/windows.md)
eval "$configure"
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
# So do dravik-tree's, from a relative root: below it, paths are joined with "/" on Windows too.
mkdir sub/in
printf 'abc' >sub/in/y.txt
wine "$build/tree/dravik-tree.exe" sub >windows-tree.chk
"$root/build/tree/dravik-tree" sub >linux-tree.chk
grep -q $'\r$' windows-tree.chk || { echo "windows-tree.chk has no CR LF line ends" >&2; exit 1; }
diff <(tr -d '\r' <windows-tree.chk) linux-tree.chk
diff <("$root/build/tool/dravik" -c windows-tree.chk) <(printf 'OK: sub/in/y.txt\nOK: sub/x.txt\n')
diff <(wine "$build/tree/dravik-tree.exe" -c linux-tree.chk --audit sub) \
  <(printf 'OK: sub/in/y.txt\r\nOK: sub/x.txt\r\n')
# A tree 600 characters deep, past the 259 that dravik.exe takes: dravik-tree.exe walks and
# records it as the Linux build does, and its check file verifies on both.
deep=deep
for level in a b c d e f g h i j k l; do deep=$deep/$(printf "%050d" 0 | tr 0 "$level"); done
mkdir -p "$deep"
printf 'abc' >"$deep/z.txt"
[ "${#deep}" -gt 600 ] || { echo "the deep tree is only ${#deep} characters deep" >&2; exit 1; }
wine "$build/tree/dravik-tree.exe" deep >windows-deep.chk
diff <(tr -d '\r' <windows-deep.chk) <("$root/build/tree/dravik-tree" deep)
diff <("$root/build/tool/dravik" -c windows-deep.chk) <(printf 'OK: %s\n' "$deep/z.txt")
diff <(wine "$build/tree/dravik-tree.exe" -c windows-deep.chk --audit deep) \
  <(printf 'OK: %s\r\n' "$deep/z.txt")
# An update adds a file as deep; the check file it rewrites is the Linux build's generation of the
# tree, and verifies on both.
printf 'a' >"$deep/new.txt"
wine "$build/tree/dravik-tree.exe" --update=windows-deep.chk deep 2>update.err
diff update.err <(printf 'NEW: %s\r\n' "$deep/new.txt")
diff <(tr -d '\r' <windows-deep.chk) <("$root/build/tree/dravik-tree" deep)
diff <("$root/build/tool/dravik" -c windows-deep.chk) \
  <(printf 'OK: %s\n' "$deep/new.txt" "$deep/z.txt")
diff <(wine "$build/tree/dravik-tree.exe" -c windows-deep.chk --audit deep) \
  <(printf 'OK: %s\r\n' "$deep/new.txt" "$deep/z.txt")
cd "$root"
rm -rf "$cross"
echo "check files cross both ways, from a tree ${#deep} characters deep too, and its update"

# The download as a user gets it: exactly these files in one folder, dravik.exe stripped, the man
# page as plain text; the unpacked dravik.exe digests, verifies and names itself in its usage text.
version=$(sed -n 's/^project(dravik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=dravik-$version-win64
(cd "$build" && cpack -G ZIP >/dev/null)
unpacked=$(mktemp -d)
cmake -E chdir "$unpacked" cmake -E tar xf "$build/$name.zip"
expected_files=(LICENSE README.md dravik-tree.exe dravik.exe dravik.txt)
if [ -f docs/dravik-tree.1 ]; then expected_files+=(dravik-tree.txt); fi
diff <(cd "$unpacked" && find . -type f | LC_ALL=C sort) \
  <(printf "./$name/%s\n" "${expected_files[@]}" | LC_ALL=C sort)
dir=$unpacked/$name
for program in dravik dravik-tree; do
  x86_64-w64-mingw32-nm "$dir/$program.exe" 2>&1 | grep -q 'no symbols' ||
    { echo "$program.exe in $name.zip is not stripped" >&2; exit 1; }
done
grep -q '^NAME$' "$dir/dravik.txt" && ! grep -q $'[\b\e]' "$dir/dravik.txt" ||
  { echo "dravik.txt in $name.zip is no plain text man page" >&2; exit 1; }
cmp README.md "$dir/README.md"
cmp LICENSE "$dir/LICENSE"
cd "$dir"
printf 'abc' >abc.txt
wine ./dravik.exe abc.txt >abc.chk
diff abc.chk <(printf '==>4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32 abc.txt\r\n')
diff <(wine ./dravik.exe -c abc.chk) <(printf 'OK: abc.txt\r\n')
diff <(wine ./dravik-tree.exe -c abc.chk --audit=abc.txt) <(printf 'OK: abc.txt\r\n')
status=0
wine ./dravik.exe -h >usage.txt || status=$?
[ "$status" = 1 ] || { echo "dravik.exe -h ended with status $status, not 1" >&2; exit 1; }
exe_path=$(winepath -w "$dir/dravik.exe")
grep -Fxq "$exe_path [-c|-h][-q] file name[s]"$'\r' usage.txt ||
  { echo "the usage text does not name $exe_path:" >&2; cat usage.txt >&2; exit 1; }
cd "$root"
rm -rf "$unpacked"
echo "$name.zip: $(stat -c %s "$build/$name.zip") bytes, its dravik.exe and dravik-tree.exe run"
echo "Windows leg took $((SECONDS - started)) s"
