#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet. Words before the
# package names that begin with "-" go to apt-get install.
#
#   install-missing.sh [APT-OPTION...] PACKAGE...
set -euo pipefail

options=()
while (($#)) && [[ $1 == -* ]]; do
  options+=("$1")
  shift
done
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  # Benchmarks may run as a user; CI runs as root.
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${options[@]}" "${missing[@]}" </dev/null
fi
