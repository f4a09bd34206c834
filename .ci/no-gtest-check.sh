#!/usr/bin/env bash
# The programs, make install and make deb need no GoogleTest: on a copy of
# the tree where GoogleTest cannot be found (as on a fresh machine without
# libgtest-dev), `make`, `make install` and `make deb` build and say in one
# line that the tests are left out, and `make test` stops with the package it
# needs. The copy is made from the files git knows (the tree without its
# build directories where it is no checkout), so nothing built here lands in
# the checkout, and the packages of this machine stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "no-gtest-check: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z | tar --null -cf - -T - | tar -xf - -C "$scratch/"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$scratch/"
fi
cd "$scratch"

no_gtest=CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
jobs=JOBS=${JOBS:-4}

out=$(make "$jobs" "$no_gtest" 2>&1) || fail "make failed: $out"
[ -x build/kivra ] && [ -x build/kivra-send ] || fail "make built no programs"
[ "$(echo "$out" | grep -c 'GoogleTest not found: the tests are left out')" = 1 ] ||
  fail "make did not say once that the tests are left out: $out"

make "$jobs" "$no_gtest" install PREFIX="$scratch/usr" >/dev/null 2>&1 ||
  fail "make install failed"
[ -x "$scratch/usr/bin/kivra" ] || fail "make install did not install kivra"

out=$(make "$jobs" "$no_gtest" deb 2>&1) || fail "make deb failed: $out"
ls build*/kivra_*.deb >/dev/null 2>&1 || fail "make deb made no package: $out"

if out=$(make "$jobs" "$no_gtest" test 2>&1); then
  fail "make test passed without GoogleTest: $out"
fi
echo "$out" | grep -q 'make test needs GoogleTest (Debian: libgtest-dev)' ||
  fail "make test did not say what it needs: $out"
echo "no-gtest-check: make, make install and make deb built without GoogleTest;" \
  "make test asked for libgtest-dev"
