#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, uses the installed
# kivra for a real run on the sample station, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."

# make install puts exactly the program and its manual page in place.
dest=$(mktemp -d)
make -s install DESTDIR="$dest" PREFIX=/usr >/dev/null
got=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
if [ "$got" != "./usr/bin/kivra ./usr/share/man/man1/kivra.1 " ]; then
  echo "package-check: make install put: $got" >&2
  exit 1
fi
rm -rf "$dest"
make -s configure PREFIX=/usr/local

make deb
deb=$(ls build/kivra_*.deb | head -n 1)
dpkg -i "$deb"
trap 'dpkg -r kivra >/dev/null 2>&1 || true' EXIT

/usr/bin/kivra --version
sh examples/demo.sh /usr/bin/kivra
man --warnings -l /usr/share/man/man1/kivra.1 >/dev/null 2>/tmp/kivra-man.err
if [ -s /tmp/kivra-man.err ]; then
  cat /tmp/kivra-man.err
  exit 1
fi

dpkg -r kivra
trap - EXIT
for f in /usr/bin/kivra /usr/share/man/man1/kivra.1; do
  if [ -e "$f" ]; then
    echo "package-check: $f is still there after dpkg -r" >&2
    exit 1
  fi
done
echo "package-check: built, installed, ran, rendered and removed $deb"
