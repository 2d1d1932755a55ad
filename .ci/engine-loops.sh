#!/usr/bin/env bash
# The engine tests again with the portable block loop, which x86-64 builds otherwise replace.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-portable-loop -DVELTRANE_PORTABLE_LOOP=ON -DDRAVIK_REQUIRE_TESTS=ON
cmake --build build-portable-loop -j8
ctest --test-dir build-portable-loop --output-on-failure -R 'engine|keyed'
