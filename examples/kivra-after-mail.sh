#!/bin/sh
# kivra-after-mail: runs `kivra --quiet --log=LOG /K` in its work directory
# after a mail session. Call it from the mailer's after-session hook, from
# cron or from kivra.service (started by kivra.timer). Arguments are passed
# on to kivra after /K, for example --verbose or /C.
#
# A run with nothing to do, or with only faulty mail, prints nothing: cron
# mails only when the host refused something, and the log keeps the history
# with times.
#
# Environment:
#   FD             the mailer's system directory, where SETUP.FD lies
#   KIVRA_WORK     the work directory for the part files, a directory of its
#                  own, made when missing; default /var/lib/kivra for root,
#                  ${XDG_STATE_HOME:-$HOME/.local/state}/kivra for any other
#                  account
#   KIVRA_LOG      the log file (default kivra.log in the work directory; a
#                  relative name is taken from there); KIVRA_LOG= (empty)
#                  for no log
#   KIVRA_DRIVE_X  the host directory of DOS drive X:, where it is not
#                  inferred from FD
#
# Exit status: kivra's own, so that cron and systemd see every failure:
#   0    the run did what it set out to do, also when the mail itself was
#        faulty (bad tables, sets still waiting for parts)
#   1    the host refused something the run needed (a setup that cannot be
#        read, a directory that cannot be read or written, a message that
#        cannot be deleted, a log that cannot be written), or the run
#        stopped early; standard error says what and why
#   2    a refused argument
#   75   another run held the netmail directory for 10 minutes; nothing was
#        done, the next run takes the mail
#   255  the run was broken off (SIGINT, SIGTERM, SIGHUP)
# and, from this script itself, 1 when the work directory cannot be made or
# entered, 127 when kivra is not found.
set -u

# Filled in when the script is installed: the directory kivra was installed
# in. A copy that was not installed, or a kivra moved since, is found on PATH.
bindir='@KIVRA_BINDIR@'

if [ -x "$bindir/kivra" ]; then
  kivra=$bindir/kivra
elif kivra=$(command -v kivra); then
  :
else
  echo "kivra-after-mail: kivra is neither in $bindir nor on PATH (${PATH-})" >&2
  exit 127
fi

# Only root may make /var/lib/kivra; any other account keeps its state in
# its own home. Cron gives HOME; a bare environment has the account's entry.
if [ "$(id -u)" = 0 ]; then
  default_work=/var/lib/kivra
else
  home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
  default_work=${XDG_STATE_HOME:-$home/.local/state}/kivra
fi
work=${KIVRA_WORK:-$default_work}
if ! mkdir -p "$work" || ! cd "$work"; then
  echo "kivra-after-mail: cannot use the work directory $work" >&2
  exit 1
fi

# /K deletes a message only once the file it belongs to is rebuilt whole.
log=${KIVRA_LOG-kivra.log}
if [ -n "$log" ]; then
  exec "$kivra" --quiet "--log=$log" /K "$@"
fi
exec "$kivra" --quiet /K "$@"
