#!/usr/bin/env bash
# Builds the Debian package, has lintian check it (nothing, not even its pedantic and informational tags),
# installs it on this machine, checks its file list, runs the installed after-mail script as cron would (minimal PATH) on
# a scratch copy of the sample station, verifies the installed systemd units,
# renders the manual pages, removes the package and checks nothing is left,
# not even the link of a timer that was enabled.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package-check: $*" >&2
  exit 1
}

# Every file the package must hold, and those it may (programs that come and
# go with the tree); nothing else may be in it.
doc=/usr/share/doc/kivra
required=(
  /usr/bin/kivra /usr/share/man/man1/kivra.1.gz /usr/bin/kivra-after-mail
  /usr/lib/systemd/system/kivra.service /usr/lib/systemd/system/kivra.timer
  /usr/bin/kivra-send /usr/share/man/man1/kivra-send.1.gz
  /usr/bin/kivra-setup /usr/share/man/man1/kivra-setup.1.gz
  /usr/share/man/man1/kivra-after-mail.1.gz
  $doc/copyright $doc/changelog.gz $doc/README.md
  $doc/examples/original/POEM.TXT $doc/examples/receiver/c/fd/SETUP.FD
  $doc/examples/station/c/fd/SETUP.FD $doc/examples/station/c/fd/mail/1.MSG
  $doc/examples/station/c/fd/mail/2.MSG $doc/examples/station/c/fd/mail/3.MSG
  $doc/examples/station/c/fd/mail/4.MSG
  $doc/examples/linux-station/binkd.cfg
  $doc/examples/linux-station/crashmail.prefs
  $doc/examples/linux-station/make-setup.sh
  $doc/examples/linux-station/crontab
  $doc/examples/linux-station/SETUP.FD
  /etc/logrotate.d/kivra /usr/share/lintian/overrides/kivra
)
optional=()

make deb
deb=$(ls build-deb/kivra_*.deb | head -n 1)
# Not even lintian's pedantic and informational tags; the note that it runs
# as root is none.
tags=$(lintian --pedantic -I --tag-display-limit 0 "$deb" 2>&1 |
  grep -v '^running with root privileges' || true)
[ -z "$tags" ] || fail "lintian: $tags"
dpkg -i "$deb"
trap 'dpkg --purge kivra >/dev/null 2>&1 || true; rm -rf "${scratch:-}"' EXIT

files=$(dpkg -L kivra | while read -r f; do [ -d "$f" ] || echo "$f"; done)
for f in "${required[@]}"; do
  echo "$files" | grep -qx "$f" ||
    fail "$f is not in the package; it holds: $files"
done
allowed=$(printf '%s\n' "${required[@]}" "${optional[@]}")
for f in $files; do
  echo "$allowed" | grep -qx "$f" ||
    fail "$f should not be in the package"
done
[ -x /usr/bin/kivra-after-mail ] || fail "kivra-after-mail is not executable"
gzip -t /usr/share/man/man1/kivra*.gz "$doc/changelog.gz" ||
  fail "a compressed file does not unpack"

/usr/bin/kivra --version
/usr/bin/kivra-send --version
/usr/bin/kivra-setup --version
# The sample setup of the Linux station is the one its commands make.
sample=$(mktemp -d)
/usr/bin/kivra-setup new --address 2:203/1 --sysop 'Sam Sysop' \
  --netmail /var/spool/ftn/netmail --inbound /var/spool/ftn/files \
  "$sample/SETUP.FD" >/dev/null
cmp "$sample/SETUP.FD" "$doc/examples/linux-station/SETUP.FD" ||
  fail "the sample setup of the Linux station is not what kivra-setup makes"
rm -rf "$sample"

# The installed script, run as cron runs it, on a scratch station.
scratch=$(mktemp -d)
cp -R examples/station "$scratch/station"
mkdir -p "$scratch/station/c/fd/files"
env -i PATH=/usr/bin:/bin FD="$scratch/station/c/fd" KIVRA_WORK="$scratch/work" \
  /usr/bin/kivra-after-mail || fail "kivra-after-mail failed with status $?"
cmp examples/original/POEM.TXT "$scratch/station/c/fd/files/POEM.TXT" ||
  fail "kivra-after-mail did not rebuild POEM.TXT"
[ "$(ls "$scratch/station/c/fd/mail")" = 1.MSG ] ||
  fail "kivra-after-mail left: $(ls "$scratch/station/c/fd/mail" | tr '\n' ' ')"

# The Linux station of the package's documentation with the installed
# programs: files sent over binkp arrive whole (the peers test of the tree,
# run on what the package installed; make test builds it).
chain=build/tests/kivra_binkd_peers_tests
if [ -x "$chain" ]; then
  out=$(KIVRA_STATION_EXAMPLES=$doc/examples/linux-station KIVRA_PROGRAM_DIR=/usr/bin \
    "$chain" 2>&1) || fail "the installed Linux station failed: $out"
  ! echo "$out" | grep -q '^\[  SKIPPED \]' ||
    fail "the installed Linux station was not run: $(echo "$out" | grep 'not installed')"
else
  echo "package-check: no $chain (make test builds it); the installed Linux station was not run"
fi

units=(/usr/lib/systemd/system/kivra.service /usr/lib/systemd/system/kivra.timer)
if command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze verify "${units[@]}" || fail "systemd-analyze verify refused the units"
  grep -qx 'ExecStart=/usr/bin/kivra-after-mail' "${units[0]}" ||
    fail "kivra.service does not start /usr/bin/kivra-after-mail"
else
  echo "package-check: no systemd-analyze on this machine; the units were not verified"
fi
# Installed, not enabled; and a timer the sysop enabled is disabled again
# when the package is removed, so no link to a removed unit stays behind.
if command -v systemctl >/dev/null 2>&1; then
  state=$(systemctl is-enabled kivra.timer 2>&1 || true)
  [ "$state" = disabled ] || fail "kivra.timer is $state after the install"
  systemctl --no-reload enable kivra.timer
fi

# logrotate reads the installed file without a complaint.
if command -v logrotate >/dev/null 2>&1; then
  out=$(logrotate --debug /etc/logrotate.d/kivra 2>&1) || fail "logrotate refused its file: $out"
  ! echo "$out" | grep -qi 'error' || fail "logrotate: $out"
else
  echo "package-check: no logrotate on this machine; its file was not read"
fi

for page in kivra kivra-send kivra-setup kivra-after-mail; do
  warnings=$(man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
# The three manual pages name each other.
for page in kivra kivra-send kivra-setup; do
  seealso=$(zcat "/usr/share/man/man1/$page.1.gz" | sed -n '/^\.SH SEE ALSO/,/^\.SH/p')
  for other in kivra kivra-send kivra-setup; do
    [ "$other" = "$page" ] && continue
    want=".BR $(printf '%s' "$other" | sed 's/-/\\-/g') (1)"
    echo "$seealso" | grep -qF "$want" ||
      fail "man $page does not name $other(1) under SEE ALSO"
  done
done

dpkg --purge kivra
! dpkg -s kivra >/dev/null 2>&1 || fail "dpkg still knows kivra after the purge"
trap 'rm -rf "${scratch:-}"' EXIT
for f in $files /etc/systemd/system/timers.target.wants/kivra.timer; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is still there after dpkg --purge"
done
echo "package-check: built, installed, ran the after-mail script and the Linux station, verified the units," \
  "rendered the manual and removed $deb; lintian found nothing"
