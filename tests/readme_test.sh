#!/bin/sh
# The README's recipe for a scratch copy of the sample station, run as
# written from the root of the tree: it rebuilds POEM.TXT, logs it, and
# leaves the checkout as it was.
# Usage: readme_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
fail() {
  echo "readme: $*"
  exit 1
}
recipe=$(sed -n '/^What a run would do, and then does/,/^`make demo` does/p' \
  "$src/README.md" | sed -n 's/^    //p')
[ -n "$recipe" ] || fail "the recipe is not in README.md"
# The recipe names build/kivra; here that is the build directory's.
recipe=$(printf '%s\n' "$recipe" | sed "s|\$PWD/build/kivra|$build/kivra|")
# The recipe's mktemp makes its scratch directory in here.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/kivra-readme.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
cd "$src"
before=$(git status --porcelain 2>/dev/null || true)
out=$(printf '%s\n' "$recipe" | sh -e 2>&1) || fail "the recipe failed: $out"
echo "$out" | grep -q 'kivra: would delete .*/station/c/fd/mail/2.MSG' ||
  fail "the dry run said: $out"
echo "$out" | grep -q '^+ .* built /.*/station/c/fd/files/POEM.TXT, 2916 bytes, from 3 messages$' ||
  fail "the log said: $out"
echo "$out" | grep -qx 'POEM.TXT' || fail "POEM.TXT was not rebuilt: $out"
after=$(git status --porcelain 2>/dev/null || true)
[ "$before" = "$after" ] || fail "the checkout changed: $after"
echo "readme: the station recipe rebuilt POEM.TXT and left the checkout clean"
