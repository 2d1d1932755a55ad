#!/usr/bin/env bash
# The Linux cross leg: dravik and its tests built with Debian's cross compilers for 64-bit ARM,
# big-endian s390x, 32-bit ARM and 32-bit x86. The first three run under qemu-user (no binfmt
# handlers needed), the static i686 programs natively. Every suite runs whole, the 4 GiB file
# included, except on s390x, where that test alone takes over five minutes. A 3 GiB file, past
# the 2 GiB that 32-bit file offsets reach, gets the same check line on 32-bit ARM as from the
# x86-64 dravik in build/ (built here first where it is missing). Installs what it needs where it
# is missing; runs from any directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

# qemu-user without its recommended binfmt handlers; g++-multilib would conflict with the cross
# compilers. GoogleTest comes as sources (googletest), built here for each target.
bash .ci/install-missing.sh --no-install-recommends qemu-user g++-aarch64-linux-gnu \
  g++-s390x-linux-gnu g++-arm-linux-gnueabihf g++-i686-linux-gnu googletest

cmake -S . -B build >/dev/null
cmake --build build -j8 --target dravik >/dev/null

work=$(mktemp -d)
pids=()
names=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# Runs a command in the background with its output in $work/NAME.log.
background() {
  local name=$1
  shift
  "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
}

# The configure line for armhf in docs/building.md, its example, run for each target with the
# target's build directory and toolchain file put in for armhf's, so that every target is
# configured as users read it.
readme_configure=$(bash .ci/readme-command.sh 'cmake -S . -B build-armhf ' docs/building.md)

# Each target's suite runs while the next target builds.
for target in arm-linux-gnueabihf aarch64-linux-gnu s390x-linux-gnu i686-linux-gnu; do
  arch=${target%%-*}
  [ "$arch" = arm ] && arch=armhf
  build=$root/build-$arch
  echo "== $arch: building"
  configure=${readme_configure//build-armhf/build-$arch}
  configure=${configure//arm-linux-gnueabihf/$target}
  [[ $configure == *" -B build-$arch "*"=cmake/$target.cmake"* ]] ||
    { echo "no build directory and toolchain file for $arch in: $configure" >&2; exit 1; }
  eval "$configure" >"$work/$arch-configure.log" 2>&1 || { cat "$work/$arch-configure.log"; exit 1; }
  cmake --build "$build" -j8 >"$work/$arch-build.log" 2>&1 || { cat "$work/$arch-build.log"; exit 1; }
  skip=()
  [ "$arch" = s390x ] && skip=(-LE large)
  background "$arch" ctest --test-dir "$build" -j4 --output-on-failure "${skip[@]}"

  if [ "$arch" = armhf ]; then
    # "start", zeros, and "end" at 3 GiB: sparse, so that it costs no disk.
    printf 'start' >"$work/big3g"
    printf 'end' | dd of="$work/big3g" bs=1 seek=$((3 << 30)) conv=notrunc status=none
    background x86-64-3g env -C "$work" "$root/build/tool/dravik" big3g
    background armhf-3g env -C "$work" qemu-arm -L /usr/arm-linux-gnueabihf \
      "$build/tool/dravik" big3g
  fi
done

failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "== ${names[$i]} failed:" >&2
    cat "$work/${names[$i]}.log" >&2
    failed=1
  fi
done
pids=()
((failed == 0)) || exit 1

for arch in armhf aarch64 s390x i686; do
  echo "$arch: $(grep 'tests passed' "$work/$arch.log")"
done
if ! cmp -s "$work/x86-64-3g.log" "$work/armhf-3g.log"; then
  echo "the 3 GiB file's check line differs between x86-64 and armhf:" >&2
  cat "$work/x86-64-3g.log" "$work/armhf-3g.log" >&2
  exit 1
fi
echo "3 GiB file on x86-64 and armhf: $(cat "$work/armhf-3g.log")"
echo "cross leg took $((SECONDS - started)) s"
