#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, checks its file
# list, runs the installed after-mail script as cron would (minimal PATH) on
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
required=(
  /usr/bin/kivra /usr/share/man/man1/kivra.1.gz /usr/bin/kivra-after-mail
  /usr/lib/systemd/system/kivra.service /usr/lib/systemd/system/kivra.timer
  /usr/bin/kivra-send /usr/share/man/man1/kivra-send.1.gz
)
optional=()
# CPack compresses the manual pages; an uncompressed one is as good.
strip_gz() { sed 's/\.gz$//'; }

make deb
deb=$(ls build/kivra_*.deb | head -n 1)
dpkg -i "$deb"
trap 'dpkg --purge kivra >/dev/null 2>&1 || true; rm -rf "${scratch:-}"' EXIT

files=$(dpkg -L kivra | while read -r f; do [ -d "$f" ] || echo "$f"; done)
for f in "${required[@]}"; do
  echo "$files" | strip_gz | grep -qx "$(echo "$f" | strip_gz)" ||
    fail "$f is not in the package; it holds: $files"
done
allowed=$(printf '%s\n' "${required[@]}" "${optional[@]}" | strip_gz)
for f in $files; do
  echo "$allowed" | grep -qx "$(echo "$f" | strip_gz)" ||
    fail "$f should not be in the package"
done
[ -x /usr/bin/kivra-after-mail ] || fail "kivra-after-mail is not executable"

/usr/bin/kivra --version
/usr/bin/kivra-send --version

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

for page in kivra kivra-send; do
  [ -e "/usr/share/man/man1/$page.1.gz" ] || [ -e "/usr/share/man/man1/$page.1" ] ||
    continue
  warnings=$(man --warnings -l "/usr/share/man/man1/$page.1"* 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done

dpkg --purge kivra
! dpkg -s kivra >/dev/null 2>&1 || fail "dpkg still knows kivra after the purge"
trap 'rm -rf "${scratch:-}"' EXIT
for f in $files /etc/systemd/system/timers.target.wants/kivra.timer; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is still there after dpkg --purge"
done
echo "package-check: built, installed, ran the after-mail script, verified the units," \
  "rendered the manual and removed $deb"
