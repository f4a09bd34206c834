#!/bin/sh
# Times whole runs side by side with the least work a scan must do and with
# the standard decoder, and writes the figures as a Markdown report.
# Usage: run.sh BUILD_DIR REPORT [--smoke]
#   --smoke  small stations and few runs: checks that the benchmarks work,
#            says nothing about speed.
set -eu
build=$(cd "$1" && pwd)
report=$2
smoke=${3:-}
kivra=$build/kivra
station=$build/bench/make_station
micro=$build/bench/kivra_bench

if [ "$smoke" = --smoke ]; then
  n_scan=500; n_growth="100 1000 2000"; runs=3; warmup=1
else
  n_scan=20000; n_growth="1000 10000 100000"; runs=20; warmup=3
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kivra-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The mean of the first command in a hyperfine CSV export, in seconds.
mean() { awk -F, 'NR == 2 { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.2f", a * 1000 }'; }

# Makes a station and a script that brings it back to its first state.
make_station() {  # DIR ORDINARY PARTS [--uue FILE]
  "$station" "$@" >/dev/null
  cat >"$1/clean.sh" <<CLEAN
rm -rf "$1/work"/* "$1/c/fd/files"/*
CLEAN
}

# Times kivra in the station's work directory, started directly (no shell
# in between), from a clean state each time.
time_kivra() {  # DIR CSV [SWITCH]
  (cd "$1/work" && FD="$1/c/fd" hyperfine -N --warmup "$warmup" --runs "$runs" \
     --prepare "sh $1/clean.sh" --export-csv "$2" "$kivra${3:+ $3}" >/dev/null 2>&1)
}

time_pair() {  # NAME DIR BASELINE_COMMAND -> sets k_mean, b_mean
  time_kivra "$2" "$scratch/$1-k.csv"
  hyperfine -N --warmup "$warmup" --runs "$runs" \
    --export-csv "$scratch/$1-b.csv" "$3" >/dev/null 2>&1
  k_mean=$(mean "$scratch/$1-k.csv")
  b_mean=$(mean "$scratch/$1-b.csv")
}

echo "bench: scan over $n_scan messages"
s=$scratch/scan
make_station "$s" "$n_scan" 26
transfers=$(cd "$s/c/fd/mail" && grep -l -a 'TARVEX v1' -- *.MSG | tr '\n' ' ')
cat >"$s/least.sh" <<LEAST
cd "$s/c/fd/mail" && head -q -c 190 *.MSG >/dev/null && cat $transfers >/dev/null
LEAST
time_pair scan "$s" "sh $s/least.sh"
scan_k=$k_mean; scan_b=$b_mean

echo "bench: decode of one 26-part set"
d=$scratch/decode
make_station "$d" 0 26 --uue "$d/bench.uue"
time_pair decode "$d" "uudecode -o $d/uudecoded.bin $d/bench.uue"
decode_k=$k_mean; decode_b=$b_mean
sh "$d/clean.sh" && (cd "$d/work" && FD="$d/c/fd" "$kivra" >/dev/null)
cmp -s "$d/original.bin" "$d/c/fd/files/BENCH.BIN" || { echo "bench: decode result differs" >&2; exit 1; }
data_kb=$(( $(wc -c <"$d/original.bin") / 1024 ))

echo "bench: /K against a plain run of the same set"
kk=$scratch/keep
make_station "$kk" 0 26
cp -a "$kk/c/fd/mail" "$kk/mail.orig"
cat >"$kk/clean.sh" <<CLEAN
rm -rf "$kk/work"/* "$kk/c/fd/files"/* "$kk/c/fd/mail" && cp -a "$kk/mail.orig" "$kk/c/fd/mail"
CLEAN
time_kivra "$kk" "$scratch/plain.csv"
time_kivra "$kk" "$scratch/keep.csv" /K
plain_k=$(mean "$scratch/plain.csv"); keep_k=$(mean "$scratch/keep.csv")
sh "$kk/clean.sh" && (cd "$kk/work" && FD="$kk/c/fd" "$kivra" /K >/dev/null)
[ -z "$(ls "$kk/c/fd/mail")" ] || { echo "bench: /K left messages" >&2; exit 1; }

echo "bench: growth"
growth_rows=""
last=""
for n in $n_growth; do
  g=$scratch/g$n
  make_station "$g" "$n" 26
  time_kivra "$g" "$scratch/g$n.csv"
  t=$(mean "$scratch/g$n.csv")
  sh "$g/clean.sh"
  rss=$( (cd "$g/work" && FD="$g/c/fd" /usr/bin/time -v "$kivra" >/dev/null) 2>&1 |
         awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
  growth_rows="$growth_rows| $n | $(ms "$t") | $rss |
"
  prev_t=${last:-}
  last=$t
  last_n=$n
  last_rss=$rss
done
growth_ratio=$(ratio "$last" "$prev_t")

echo "bench: micro-benchmarks"
"$micro" --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null >"$scratch/micro.csv"
# CSV columns: name, iterations, real_time, cpu_time, time_unit, bytes_per_second
code_gbs=$(awk -F, '/^"BM_Code"/ { printf "%.2f", $6 / 1e9 }' "$scratch/micro.csv")
micro_rows=$(awk -F, 'NR > 1 && $1 ~ /BM_/ { gsub(/"/, "", $1);
  printf "| %s | %.0f ns | %.2f GB/s |\n", $1, $4, $6 / 1e9 }' "$scratch/micro.csv")

cpu=$(awk -F: '/model name/ { sub(/^ /, "", $2); print $2; exit }' /proc/cpuinfo)
cat >"$report" <<REPORT
# Performance

Measured by \`make bench\` on $(date -u +%Y-%m-%d), on $cpu, $(nproc) cores,
$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) memory,
$(uname -sr). Each figure is the mean of $runs runs (after $warmup warm-up
runs) timed with hyperfine; both sides of a ratio are measured in the same
run of the script, on the same files, with the page cache warm. kivra's
console goes to /dev/null (buffered, as into any file or pipe).

| comparison | kivra | other side | ratio | target |
|---|---|---|---|---|
| 1. scan: $n_scan ordinary messages + 26 transfers, against \`head -q -c 190\` of every message + \`cat\` of the transfers | $(ms "$scan_k") ms | $(ms "$scan_b") ms | $(ratio "$scan_k" "$scan_b")x | at most 1.25x |
| 2. decode: one 26-part set ($data_kb KB of data) from 26 transfer messages, against \`uudecode\` of the same data as one plain file | $(ms "$decode_k") ms | $(ms "$decode_b") ms | $(ratio "$decode_k" "$decode_b")x | at most 1.0x |
| 3. growth: run time at N = $last_n against N / 10 | | | $growth_ratio x | at most 11x |
| 3. peak memory at N = $last_n | $last_rss KB | | | at most 16384 KB |
| 4. decoder core (\`CODE\` over full data lines) | $code_gbs GB/s | | | at least 1 GB/s |
| 5. \`/K\` against a plain run of the set of 2. (the flushes of 26 part files, the rebuilt file, the inbound directory and the list of deletions, then 26 deletions) | $(ms "$keep_k") ms | $(ms "$plain_k") ms | $(ratio "$keep_k" "$plain_k")x | measured, no target |

Whole runs (N ordinary messages + 26 transfer messages of one set):

| N | time (ms) | peak RSS (KB) |
|---|---|---|
$growth_rows
Micro-benchmarks (Google Benchmark, bytes of input per second):

| benchmark | time per iteration | throughput |
|---|---|---|
$micro_rows

## Where the time goes

Profiles (perf record over repeated runs, strace -c for system calls) of the
first version showed, and the program was changed so:

- Scan: five system calls a message (a stat in the directory search, open,
  stat, read, close) against three for \`head\` (open, read, close), and
  the longest path walk on every open. Now the search takes the file type
  from the directory entry and messages are opened relative to the searched
  directory: four calls a message (open, fstat, read, close). The fstat is
  part of the one open call that applies the read-only rule and gives the
  size, so that no caller can forget it. The directory parts of a DOS path
  are matched ignoring case once a run, not once a message (a netmail
  directory named \`mail\` under a setup that says \`MAIL\` cost a
  directory read per message before). Sorting uses keys made once.
- Decode: a dynamically linked start took longer than the decoding of the
  whole set. The program links statically now. The part text is written
  straight from the message buffer (its copy is kept only under /K), the
  output file is written in 64 KB blocks, the text reader finds line ends
  with memchr, and \`CODE\` decodes whole groups without bounds checks.
- What remains on the decode side is the format itself: the 26 part files
  are written and read back (about 830 KB each way, 26 files created), where
  \`uudecode\` reads one file. The rebuilt file is written under a
  temporary name and renamed when its set ends: one call more a set.
- \`/K\` pays for putting everything on stable storage before the first
  message goes (row 5): each part file, the rebuilt file, the inbound
  directory and the list of deletions are flushed with fsync, which waits
  for the disk; on a disk cache that lies, or tmpfs, the cost all but goes.

## How to reproduce

    make bench            # builds, runs all of the above, rewrites this file

The stations are made by \`build/bench/make_station DIR N PARTS\`: SETUP.FD,
N ordinary messages of 0.2 to 2 KB and PARTS transfer messages of just under
32000 bytes each. The script is \`bench/run.sh\`; it needs hyperfine, GNU time
and sharutils' uudecode.
REPORT
echo "bench: report written to $report"
