#!/bin/sh
# Runs kivra after a mail session: call it from the mailer's after-session
# hook, from cron or from the systemd service beside it.
#
#   KIVRA_WORK   the work directory where part files are kept (its own!)
#   FD           the mailer's system directory (where SETUP.FD lies)
#   KIVRA_DRIVE_C and friends, when the setup's drives are not inferred
set -eu
: "${KIVRA_WORK:=/var/spool/kivra}"
: "${FD:=/srv/fido/c/fd}"
export FD

mkdir -p "$KIVRA_WORK"
cd "$KIVRA_WORK"
# /K deletes the messages whose part files were written in full.
exec kivra /K
