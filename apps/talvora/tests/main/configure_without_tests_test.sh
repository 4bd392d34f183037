#!/bin/bash
# The program alone configures without GoogleTest and defines no test.
set -u
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake -S "$source_dir" -B "$scratch" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  > "$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
targets="$(cmake --build "$scratch" --target help)"
tests="$(grep -E '_test$|gtest' <<< "$targets")"
if [[ -n $tests ]]; then
  echo "FAIL: test targets without BUILD_TESTING: $tests"
  exit 1
fi
grep -q ' talvora$' <<< "$targets" || { echo "FAIL: no talvora target"; exit 1; }
echo "configure without tests passed"
