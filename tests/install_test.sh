#!/bin/sh
# Installing with DESTDIR=... and the prefix /usr (what make install does) puts exactly the two programs and
# their manual pages in place, and make uninstall takes them away again.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
dest=$(mktemp -d "${TMPDIR:-/tmp}/kivra-install.XXXXXX")
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
got=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
want="./usr/bin/kivra ./usr/bin/kivra-send ./usr/share/man/man1/kivra-send.1 ./usr/share/man/man1/kivra.1 "
if [ "$got" != "$want" ]; then
  echo "installed: $got"
  echo "expected:  $want"
  exit 1
fi
"$dest/usr/bin/kivra" --version | head -n 1 | grep -q '^KIVRA version ' || exit 1
grep -q '^\.TH KIVRA 1 .*"KIVRA [0-9]' "$dest/usr/share/man/man1/kivra.1" || exit 1
"$dest/usr/bin/kivra-send" --version | grep -q '^kivra-send version ' || exit 1
grep -q '^\.TH KIVRA-SEND 1 .*"KIVRA [0-9]' "$dest/usr/share/man/man1/kivra-send.1" || exit 1
make -s -C "$src" BUILD="$build" uninstall DESTDIR="$dest" PREFIX=/usr
left=$(cd "$dest" && find . -type f | wc -l)
[ "$left" -eq 0 ] || { echo "uninstall left $left files"; exit 1; }
echo "install: programs and manual pages in place, and removed again"
