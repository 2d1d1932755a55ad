#!/usr/bin/env bash
# Times two commands in turn, A B A B ..., and prints the median of the ratios A/B of each pair's
# wall times, with both medians: pairing keeps the ratio steady while a shared machine's speed
# drifts. The commands run through bash in the current directory, output discarded.
#
# Usage: bench/paired.sh RUNS 'command A' 'command B'
set -euo pipefail
runs="$1" a="$2" b="$3"
TIMEFORMAT=%3R
wall() { { time bash -c "$1" >/dev/null 2>&1; } 2>&1; }
wall "$a" >/dev/null
wall "$b" >/dev/null
pairs="$(for _ in $(seq "$runs"); do echo "$(wall "$a") $(wall "$b")"; done)"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "A $(awk '{ print $1 }' <<<"$pairs" | median) s" \
  " B $(awk '{ print $2 }' <<<"$pairs" | median) s" \
  " A/B $(awk '{ printf "%.3f\n", $1 / $2 }' <<<"$pairs" | median) (median of $runs pairs)"
