#!/bin/sh
# Runs two builds of kivra over the same stations with the same switches
# and compares what each left: the console, standard error, the exit
# status, and every file of the station (names, modes and bytes). A change
# made for speed must leave all of it as it was.
# Usage: compare.sh OLD_KIVRA NEW_KIVRA BUILD_DIR
# The stations: the sample station, benchmark stations, and each fuzz seed
# as a message beside a whole set and a few letters.
set -eu
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
build=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
station=$build/bench/make_station
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kivra-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Everything a run leaves in a station, as text. A message moved to the
# holding directory is named for the run's time and a number drawn for
# it, which no two runs share: it is shown as HELD.MSG.
snapshot() {  # DIR
  (cd "$1" && find . -path ./ran -prune -o -print | LC_ALL=C sort |
     while read -r f; do
       if [ -f "$f" ]; then
         printf '%s %s %s\n' "$f" "$(stat -c %a "$f")" "$(md5sum <"$f" | cut -c1-32)"
       else
         printf '%s %s\n' "$f" "$(stat -c %F "$f")"
       fi
     done) | sed -E 's,/[0-9]{8}-[0-9]{6}-[0-9a-f]{8}[.]MSG ,/HELD.MSG ,' |
    LC_ALL=C sort
}

# Runs a program over a copy of a station, always at the same path, so
# that paths on standard error are alike; keeps what it left.
run_in() {  # PROGRAM STATION OUT ARGS...
  program=$1 src=$2 out=$3
  shift 3
  rm -rf "$scratch/run" && cp -a "$src" "$scratch/run" && mkdir -p "$scratch/run/work"
  status=0
  (cd "$scratch/run/work" && FD="$scratch/run/c/fd" "$program" "$@" \
     >"$out.stdout" 2>"$out.stderr") || status=$?
  echo "$status" >"$out.status"
  snapshot "$scratch/run" >"$out.files"
}

stations=""
add() { stations="$stations $1"; }

cp -a "$here/examples/station" "$scratch/sample" && mkdir -p "$scratch/sample/c/fd/files"
add "$scratch/sample"
"$station" "$scratch/bench" 300 26 >/dev/null && rm -rf "$scratch/bench/work"
add "$scratch/bench"
"$station" "$scratch/small" 5 3 >/dev/null && rm -rf "$scratch/small/work"
add "$scratch/small"
i=0
for seed in "$here"/fuzz/corpus/*/*; do
  i=$((i + 1))
  s=$scratch/seed$i
  cp -a "$scratch/small" "$s"
  cp "$seed" "$s/c/fd/mail/50.MSG"
  tail -c +2 "$seed" >"$s/c/fd/mail/0051.MSG"
  chmod 444 "$s/c/fd/mail/0051.MSG"
  add "$s"
done

runs=0
differ=0
for s in $stations; do
  for args in "" "/K" "/C" "/F" "/K /C /F" "--verbose /K" "--dry-run /K"; do
    # shellcheck disable=SC2086
    run_in "$old" "$s" "$scratch/old" $args
    # shellcheck disable=SC2086
    run_in "$new" "$s" "$scratch/new" $args
    runs=$((runs + 1))
    for part in stdout stderr status files; do
      if ! cmp -s "$scratch/old.$part" "$scratch/new.$part"; then
        echo "compare: $(basename "$s") [$args]: $part differs"
        diff "$scratch/old.$part" "$scratch/new.$part" | head -10
        differ=$((differ + 1))
      fi
    done
  done
done
echo "compare: $runs runs of each program, $differ differences"
[ "$differ" -eq 0 ]
