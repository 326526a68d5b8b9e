#!/bin/bash
# make play on a machine whose CMake finds neither GoogleTest nor Google Benchmark: the tree
# configures, the player's target is there, and the test run that follows fails instead of
# passing with nothing tested.
#   play_without_test_libraries.sh SOURCE_DIR
set -euo pipefail
source_dir="${1:?usage: play_without_test_libraries.sh SOURCE_DIR}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tickplay-play-XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "FAIL: the tree does not configure without GoogleTest and Benchmark"; exit 1; }
cmake --build "$work" --target help >"$work/targets.txt"
grep -Eq '(^|[ .]+)tickplay( |:|$)' "$work/targets.txt" || { echo "FAIL: no tickplay target"; exit 1; }
ctest --test-dir "$work" -N >"$work/tests.txt"
grep -q "TestsCannotBeBuilt" "$work/tests.txt" ||
  { echo "FAIL: the test run would not fail without GoogleTest"; exit 1; }
echo "ok: configures without GoogleTest and Benchmark; make test would fail"
