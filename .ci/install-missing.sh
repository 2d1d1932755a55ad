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
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${options[@]}" "${missing[@]}" </dev/null
fi
