#!/bin/sh
# Runs kivra on the sample station in a scratch copy, so the repository is
# never changed, and checks that the file it rebuilds is the one sent. Then
# sends a file from the sample station with kivra-send to a second station,
# Ada's, rebuilds it there with kivra and checks it too.
# Usage: demo.sh PATH_TO_KIVRA   (kivra-send is expected beside it)
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
send_bin=$(dirname "$bin")/kivra-send
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kivra-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

cp -R "$here/station" "$scratch/station"
cp -R "$here/receiver" "$scratch/receiver"
mkdir -p "$scratch/station/c/fd/files" "$scratch/work"
mkdir -p "$scratch/receiver/c/fd/mail" "$scratch/receiver/c/fd/files" \
  "$scratch/receiver-work"

echo "== sample station: $scratch/station/c (drive C:)"
echo "== netmail:"
ls "$scratch/station/c/fd/mail"
cd "$scratch/work"
echo "== first what it would do: FD=$scratch/station/c/fd kivra --dry-run /K"
before=$(cd "$scratch" && ls -lR station work | md5sum)
FD="$scratch/station/c/fd" "$bin" --dry-run /K >"$scratch/dry.out"
after=$(cd "$scratch" && ls -lR station work | md5sum)
if [ "$before" != "$after" ]; then
  echo "== the dry run changed the station: FAILED" >&2
  exit 1
fi
echo "== the dry run changed nothing"
echo "== running: FD=$scratch/station/c/fd kivra /K   (in $scratch/work)"
echo
FD="$scratch/station/c/fd" "$bin" /K | tee "$scratch/real.out"
echo
if cmp -s "$scratch/dry.out" "$scratch/real.out"; then
  echo "== the dry run showed this console before: OK"
else
  echo "== the dry run showed another console: FAILED" >&2
  exit 1
fi
echo "== part files left in the work directory:"
ls "$scratch/work"
echo "== netmail left (/K deleted the extracted messages):"
ls "$scratch/station/c/fd/mail"
echo "== inbound files:"
ls "$scratch/station/c/fd/files"
if cmp -s "$here/original/POEM.TXT" "$scratch/station/c/fd/files/POEM.TXT"; then
  echo "== POEM.TXT rebuilt byte for byte: OK"
else
  echo "== POEM.TXT differs from the original: FAILED" >&2
  exit 1
fi

echo
echo "== sending back: Sam at 2:203/1 sends VERSES.TXT to Ada at 2:203/14"
cd "$scratch/work"
FD="$scratch/station/c/fd" "$send_bin" --to 2:203/14 --to-name "Ada Point" \
  --as VERSES.TXT "$here/original/POEM.TXT"
echo "== the mailer carries the new messages to Ada's netmail:"
for msg in "$scratch/station/c/fd/mail/"*.msg; do
  cp "$msg" "$scratch/receiver/c/fd/mail/"
  basename "$msg"
done
echo "== running: FD=$scratch/receiver/c/fd kivra /K   (in $scratch/receiver-work)"
echo
cd "$scratch/receiver-work"
FD="$scratch/receiver/c/fd" "$bin" /K
echo
echo "== Ada's inbound files:"
ls "$scratch/receiver/c/fd/files"
if cmp -s "$here/original/POEM.TXT" "$scratch/receiver/c/fd/files/VERSES.TXT"; then
  echo "== VERSES.TXT rebuilt at Ada's byte for byte: OK"
else
  echo "== VERSES.TXT differs from what was sent: FAILED" >&2
  exit 1
fi
