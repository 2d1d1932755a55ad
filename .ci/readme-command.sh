#!/usr/bin/env bash
# Prints the one line of the code blocks (indented by four spaces) of README.md, or of the document
# FILE, that begins with PREFIX, so that a CI script runs the command users read rather than a
# copy that can drift from it. Fails unless exactly one line begins so.
#
#   readme-command.sh PREFIX [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
file=${2:-README.md}

matches=()
while IFS= read -r line; do
  [[ $line == "    $1"* ]] && matches+=("${line#    }")
done <"$file"
if ((${#matches[@]} != 1)); then
  echo "$file has ${#matches[@]} command lines that begin with \"$1\", not one" >&2
  exit 1
fi
printf '%s\n' "${matches[0]}"
