#!/bin/sh
# Runs kivra on the sample station in a scratch copy, so the repository is
# never changed, and checks that the file it rebuilds is the one sent.
# Usage: demo.sh PATH_TO_KIVRA
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kivra-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

cp -R "$here/station" "$scratch/station"
mkdir -p "$scratch/station/c/fd/files" "$scratch/work"

echo "== sample station: $scratch/station/c (drive C:)"
echo "== netmail:"
ls "$scratch/station/c/fd/mail"
echo "== running: FD=$scratch/station/c/fd kivra /K   (in $scratch/work)"
echo
cd "$scratch/work"
FD="$scratch/station/c/fd" "$bin" /K
echo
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
