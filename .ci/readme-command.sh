#!/usr/bin/env bash
# Prints the one line of the README's code blocks (indented by four spaces) that begins with
# PREFIX, so that a CI script runs the command users read rather than a copy that can drift from
# it. Fails unless exactly one line begins so.
#
#   readme-command.sh PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."

matches=()
while IFS= read -r line; do
  [[ $line == "    $1"* ]] && matches+=("${line#    }")
done <README.md
if ((${#matches[@]} != 1)); then
  echo "README.md has ${#matches[@]} command lines that begin with \"$1\", not one" >&2
  exit 1
fi
printf '%s\n' "${matches[0]}"
