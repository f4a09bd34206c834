#!/bin/sh
# make install and make uninstall: installing with DESTDIR and the prefix /usr
# puts exactly the programs, their manual pages, the after-mail script, the
# systemd units, the logrotate file (in /etc) and the documentation in place, and make uninstall takes them all away again. An
# install under another prefix gives a script that finds its kivra with a
# minimal PATH and rebuilds the sample station, and units that point at it.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kivra-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "install: $*"
  exit 1
}

# Every file an install must put in place, and those it may (programs that
# are built only in some trees); nothing else may be there.
required="usr/bin/kivra usr/share/man/man1/kivra.1.gz usr/bin/kivra-after-mail
usr/lib/systemd/system/kivra.service usr/lib/systemd/system/kivra.timer
usr/bin/kivra-send usr/share/man/man1/kivra-send.1.gz
usr/bin/kivra-setup usr/share/man/man1/kivra-setup.1.gz
usr/share/man/man1/kivra-after-mail.1.gz
usr/share/doc/kivra/copyright usr/share/doc/kivra/changelog.gz
usr/share/doc/kivra/README.md usr/share/doc/kivra/examples/linux-station/SETUP.FD
usr/share/lintian/overrides/kivra etc/logrotate.d/kivra"
# The documentation holds the example stations as well.
docs=usr/share/doc/kivra/

dest=$tmp/dest
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
got=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | sort)
for f in $required; do
  echo "$got" | grep -qx "$f" || fail "$f was not installed; got: $got"
done
for f in $got; do
  case $f in "$docs"*) continue ;; esac
  echo "$required" | tr ' ' '\n' | grep -qx "$f" ||
    fail "$f should not have been installed"
done
"$dest/usr/bin/kivra" --version | head -n 1 | grep -q '^KIVRA version ' ||
  fail "the installed kivra does not run"
zcat "$dest/usr/share/man/man1/kivra.1.gz" | grep -q '^\.TH KIVRA 1 .*"KIVRA [0-9]' ||
  fail "the manual page has no version"
"$dest/usr/bin/kivra-send" --version | grep -q '^kivra-send version ' ||
  fail "the installed kivra-send does not run"
zcat "$dest/usr/share/man/man1/kivra-send.1.gz" |
  grep -q '^\.TH KIVRA-SEND 1 .*"KIVRA [0-9]' ||
  fail "the manual page of kivra-send has no version"
"$dest/usr/bin/kivra-setup" --version | grep -q '^kivra-setup version ' ||
  fail "the installed kivra-setup does not run"
grep -qx "bindir='/usr/bin'" "$dest/usr/bin/kivra-after-mail" ||
  fail "the script does not look for kivra in /usr/bin"
grep -qx 'ExecStart=/usr/bin/kivra-after-mail' \
  "$dest/usr/lib/systemd/system/kivra.service" ||
  fail "the service does not start the installed script"
make -s -C "$src" BUILD="$build" uninstall DESTDIR="$dest" PREFIX=/usr
left=$(cd "$dest" && find . -type f -o -type l)
[ -z "$left" ] || fail "uninstall left: $left"

# Another prefix, no DESTDIR: the script must find the kivra installed beside
# it although its directory is not on PATH.
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
station=$tmp/station
cp -R "$src/examples/station" "$station"
mkdir -p "$station/c/fd/files"
out=$(env -i PATH=/usr/bin:/bin FD="$station/c/fd" KIVRA_WORK="$tmp/work" \
  sh "$prefix/bin/kivra-after-mail") || fail "the script failed: $out"
cmp -s "$src/examples/original/POEM.TXT" "$station/c/fd/files/POEM.TXT" ||
  fail "the script did not rebuild POEM.TXT: $out"
[ "$(ls "$station/c/fd/mail")" = 1.MSG ] ||
  fail "the script did not run /K: $(ls "$station/c/fd/mail")"
# kivra's exit status comes through the script.
rc=0
env -i PATH=/usr/bin:/bin FD="$station/c/fd" KIVRA_WORK="$tmp/work" \
  "$prefix/bin/kivra-after-mail" --no-such-option >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 2 ] || fail "a refused argument gave exit status $rc through the script, not 2"

units="$prefix/lib/systemd/system/kivra.service $prefix/lib/systemd/system/kivra.timer"
if command -v systemd-analyze >/dev/null 2>&1; then
  # The units name man:kivra(1), which verify looks up.
  MANPATH="$prefix/share/man" systemd-analyze verify $units ||
    fail "systemd-analyze verify refused the units"
else
  echo "install: no systemd-analyze here; the units were not verified"
fi
echo "install: programs, manual pages, script and units in place, working, and removed again"
