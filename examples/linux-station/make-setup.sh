#!/bin/sh
# Makes the station's SETUP.FD, the setup that kivra and kivra-send read,
# and the directories it names; then shows what kivra reads from it.
# Run it as the user ftn: runuser -u ftn -- sh make-setup.sh
set -eu
root=/var/spool/ftn
mkdir -p "$root/fd" "$root/netmail" "$root/files" "$root/kivra-work" \
  "$root/inb" "$root/inb-nonsecure" "$root/inb-tmp" "$root/outb" \
  "$root/crashmail/tmp" "$root/crashmail/packets" "$root/crashmail/bad"
kivra-setup new --address 2:203/1 --sysop 'Sam Sysop' \
  --netmail "$root/netmail" --inbound "$root/files" "$root/fd/SETUP.FD"
FD=$root/fd kivra-setup show
