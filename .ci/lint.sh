#!/usr/bin/env bash
# bash -n over every shell script, clang-format in check mode over every C and C++ source, then
# clang-tidy (.clang-tidy, warnings as errors) over every file of the compilation database: the
# command, the engine, the tests, the benchmarks and the fuzz targets' replay builds.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null || ! command -v clang-tidy >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang-format clang-tidy </dev/null >/dev/null
fi

# The shell scripts are never run by the tests (the benchmarks among them): at least they parse.
git ls-files -z '*.sh' | xargs -0 -n 1 bash -n

echo "clang-format: $(clang-format --version)"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# Benchmarks are built here whatever the build type, so that they are linted too.
cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DDRAVIK_REQUIRE_TESTS=ON -DDRAVIK_BUILD_BENCH=ON >/dev/null

echo "clang-tidy: $(clang-tidy --version | sed -n 's/.*version/version/p')"
python3 -c '
import json, sys
print("\0".join(sorted({e["file"] for e in json.load(open(sys.argv[1]))})), end="")
' build-lint/compile_commands.json |
  xargs -0 -n 1 -P 8 clang-tidy -p build-lint --quiet 2>&1 |
  # Each run counts the warnings it suppressed in headers outside the project.
  { grep -v '^[0-9]* warnings\? generated\.$' || true; }
echo "lint passed"
