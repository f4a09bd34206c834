#!/bin/sh
# Runs every fuzz target for a bounded time, starting from the seed corpus
# in fuzz/corpus/TARGET; new inputs go to BUILD/corpus/TARGET, so the
# repository is not changed. Fails on any crash, sanitizer finding, leak or
# timeout. Usage: run.sh BUILD SECONDS
set -eu
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
# The stations live in memory where there is room: each run flushes its
# files to stable storage, and a busy disk would make that the whole cost.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi
for target in fuzz_message fuzz_setup fuzz_rebuild fuzz_station; do
  work="$build/corpus/$target"
  mkdir -p "$work" "$build/artifacts"
  log="$build/$target.log"
  echo "fuzz: $target for ${seconds}s"
  if "$build/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$work" "$here/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target ok, $runs runs"
  else
    echo "fuzz: $target FAILED; the end of $log:"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
