#!/bin/sh
# Measures every figure of the performance goals as a ratio against the
# least work the same job allows (the standard tools, or kivra's own plain
# run), each pair side by side in one interleaved run, on tmpfs and on the
# disk, and writes the figures as a Markdown report.
# Usage: run.sh BUILD_DIR REPORT [--smoke]
#   --smoke   small stations and few rounds: checks that the benchmarks
#             work and that /K flushes what it should, says nothing about
#             speed.
#   BASELINE=/path/to/kivra in the environment adds that program, as
#   "before", beside kivra in every row of kivra's.
set -eu
build=$(cd "$1" && pwd)
report=$2
smoke=${3:-}
kivra=$build/kivra
kivra_send=$build/kivra-send
kivra_setup=$build/kivra-setup
station=$build/bench/make_station
make_sets=$build/bench/make_sets
interleave=$build/bench/interleave
micro=$build/bench/kivra_bench
baseline=${BASELINE:-}
# What the report calls the baseline.
baseline_desc=${BASELINE_DESC:-$baseline}

if [ "$smoke" = --smoke ]; then
  n_scan=500; n_small=100; n_large=1000; rounds=3; growth_rounds=3; warmup=1
  send_mib="1 2 4"; send_rounds=3; largest_volumes=99
  n_held=1000; n_sets_small=100; n_sets_large=1000; volume_mib="1 4"
  sets_k_rounds=1
else
  n_scan=20000; n_small=10000; n_large=100000; rounds=31; growth_rounds=9
  warmup=3; send_mib="1 10 100"; send_rounds=15; largest_volumes=999
  n_held=100000; n_sets_small=10000; n_sets_large=100000; volume_mib="10 100"
  sets_k_rounds=3
fi

uudecode=$(command -v uudecode)
uuencode=$(command -v uuencode)
split=$(command -v split)
cp=$(command -v cp)
sh=$(command -v sh)

# The file systems: tmpfs where there is one with room for the stations (a
# page a message: 400 MB at 100,000), and the disk the build lies on.
need_kb=1048576
[ "$smoke" = --smoke ] && need_kb=65536
tmpfs_dir=""
for d in "${TMPFS_DIR:-}" /dev/shm /run/user/$(id -u); do
  if [ -n "$d" ] && [ -d "$d" ] && [ -w "$d" ] &&
     [ "$(stat -f -c %T "$d")" = tmpfs ] &&
     [ "$(df -Pk "$d" | awk 'NR == 2 { print $4 }')" -ge "$need_kb" ]; then
    tmpfs_dir=$d; break
  fi
done
[ -n "$tmpfs_dir" ] || echo "bench: no tmpfs with room; measuring on the disk only"
disk_dir=${DISK_DIR:-$build}
places="disk:$disk_dir"
[ -n "$tmpfs_dir" ] && places="tmpfs:$tmpfs_dir $places"

scratches=""
trap 'for s in $scratches; do rm -rf "$s"; done' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.2f", a * 1000 }'; }

# Makes a station and a script that brings it back to its first state:
# the work and inbound directories emptied, the netmail as it was made.
make_station() {  # DIR ORDINARY PARTS [--uue FILE]
  "$station" "$@" >/dev/null
  cp -a "$1/c/fd/mail" "$1/mail.orig"
  cat >"$1/clean.sh" <<CLEAN
rm -rf "$1/work" "$1/c/fd/files" && mkdir "$1/work" "$1/c/fd/files" &&
if [ -n "\$(ls "$1/mail.orig")" ] && ! cmp -s "$1/mail.orig/1.MSG" "$1/c/fd/mail/1.MSG"; then
  rm -rf "$1/c/fd/mail" && cp -a "$1/mail.orig" "$1/c/fd/mail"
fi
CLEAN
}

# A line of the interleave plan for kivra (or the baseline) in a station.
kivra_line() {  # NAME PROGRAM DIR [SWITCH]
  printf '%s\t%s\t%s\t%s\n' "$1" "$3/work" "$sh $3/clean.sh" \
    "FD=$3/c/fd $2${4:+ $4}"
}
# kivra, and the baseline when there is one.
kivra_lines() {  # DIR [SWITCH]
  kivra_line kivra "$kivra" "$@"
  [ -z "$baseline" ] || kivra_line before "$baseline" "$@"
}

# Runs a plan; sets RESULT_<name>_med, _min, _rss for each command.
measure() {  # PLAN ROUNDS
  out=$("$interleave" "$2" "$warmup" "$1")
  eval "$(echo "$out" | awk '{ printf "RESULT_%s_med=%s RESULT_%s_min=%s RESULT_%s_rss=%s RESULT_%s_q1=%s RESULT_%s_q3=%s\n", $1, $2, $1, $3, $1, $4, $1, $5, $1, $6 }')"
}
med() { eval "echo \$RESULT_$1_med"; }
# The spread of a command's times: its first and third quartiles, in ms.
spread() { echo "$(ms "$(eval "echo \$RESULT_$1_q1")")-$(ms "$(eval "echo \$RESULT_$1_q3")")"; }
min() { eval "echo \$RESULT_$1_min"; }
rss() { eval "echo \$RESULT_$1_rss"; }

rows=""
# Adds a row: WHAT PLACE NAME OTHER GOAL [BEFORE BEFORE_OTHER]. The ratio
# is NAME's against OTHER's, by median and by minimum; with a baseline,
# BEFORE's against BEFORE_OTHER's (OTHER's when not given) by median.
row() {
  r_med=$(ratio "$(med "$3")" "$(med "$4")")
  r_min=$(ratio "$(min "$3")" "$(min "$4")")
  before=""
  if [ -n "$baseline" ] && [ -n "${6:-}" ]; then
    before=" $(ratio "$(med "$6")" "$(med "${7:-$4}")")x |"
  elif [ -n "$baseline" ]; then
    before=" |"
  fi
  rows="$rows| $1 | $2 | $(ms "$(med "$3")") ms ($(spread "$3")) | $(ms "$(med "$4")") ms ($(spread "$4")) | ${r_med}x | ${r_min}x |$before $5 |
"
  echo "bench: $1, $2: ${r_med}x by median, ${r_min}x by minimum (quartiles $(spread "$3") ms against $(spread "$4") ms)${5:+ (goal: $5)}"
}

# kivra-send against uuencode piped into split, on a file of BYTES bytes
# (one set: 547 KB; more: volumes). The send work owns what this row
# measures; it adds to PLAN the lines of the commands it names: "send" for
# kivra-send and "split" for the least work, NAME after each. split cuts
# at 482 lines, the data lines of a part.
send_lines() {  # DIR PLAN BYTES NAME
  mkdir -p "$1"
  "$station" "$1" 0 0 >/dev/null
  head -c "$3" /dev/urandom >"$1/BENCH.BIN"
  cat >"$1/clean.sh" <<CLEAN
rm -rf "$1/c/fd/mail" "$1/split" && mkdir "$1/c/fd/mail" "$1/split"
CLEAN
  cat >"$1/split.sh" <<SPLIT
"$uuencode" "$1/BENCH.BIN" BENCH.BIN | "$split" -l 482 - "$1/split/BENCH.UU"
SPLIT
  printf '%s\t%s\t%s\t%s\n' "send$4" "$1" "$sh $1/clean.sh" \
    "FD=$1/c/fd $kivra_send --to 1:100/7 $1/BENCH.BIN" >>"$2"
  printf '%s\t%s\t%s\t%s\n' "split$4" "$1" "$sh $1/clean.sh" \
    "$sh $1/split.sh" >>"$2"
}

# The flushes of one /K run over a station, by system call.
count_flushes() {  # PROGRAM DIR
  sh "$2/clean.sh"
  (cd "$2/work" && FD="$2/c/fd" strace -f -qq -o "$2/strace.out" \
     -e trace=fsync,fdatasync,sync_file_range,syncfs,sync "$1" /K >/dev/null)
  grep -c -E '^([0-9]+ +)?(fsync|fdatasync|sync_file_range|syncfs|sync)\(' \
    "$2/strace.out" || true
}

flush_rows=""
for place in $places; do
  kind=${place%%:*}
  base=${place#*:}
  scratch=$(mktemp -d "$base/kivra-bench.XXXXXX")
  scratches="$scratches $scratch"

  echo "bench: decode and /K on $kind ($base)"
  d=$scratch/decode
  make_station "$d" 0 26 --uue "$d/bench.uue"
  plan=$scratch/decode.plan
  kivra_lines "$d" >"$plan"
  printf '%s\t%s\t%s\t%s\n' uudecode "$d" "rm -f $d/uudecoded.bin" \
    "$uudecode -o $d/uudecoded.bin $d/bench.uue" >>"$plan"
  kivra_line keep "$kivra" "$d" /K >>"$plan"
  [ -z "$baseline" ] || kivra_line keep_before "$baseline" "$d" /K >>"$plan"
  measure "$plan" "$rounds"
  row "decode: one 26-part set from 26 messages, against \`uudecode\` of the same data as one file" \
    "$kind" kivra uudecode "at most 0.9x by median" before
  row "/K against a plain run of the same set" "$kind" keep kivra \
    "at most 3x on the disk" keep_before before
  sh "$d/clean.sh" && (cd "$d/work" && FD="$d/c/fd" "$kivra" >/dev/null)
  cmp -s "$d/original.bin" "$d/c/fd/files/BENCH.BIN" ||
    { echo "bench: decode result differs" >&2; exit 1; }
  sh "$d/clean.sh" && (cd "$d/work" && FD="$d/c/fd" "$kivra" /K >/dev/null)
  [ -z "$(ls "$d/c/fd/mail")" ] || { echo "bench: /K left messages" >&2; exit 1; }
  if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    flushes=$(count_flushes "$kivra" "$d")
    line="| $kind | 1 | $flushes |"
    [ -z "$baseline" ] || line="$line $(count_flushes "$baseline" "$d") |"
    flush_rows="$flush_rows$line
"
    echo "bench: /K on $kind: $flushes flushes for 1 rebuilt file (goal: at most 6)"
    if [ "$flushes" -gt 6 ]; then
      echo "bench: /K should flush at most the rebuilt file + 5" >&2
      exit 1
    fi
  fi
  data_kb=$(( $(wc -c <"$d/original.bin") / 1024 ))
  rm -rf "$d"

  echo "bench: scan of $n_scan letters on $kind"
  s=$scratch/scan
  make_station "$s" "$n_scan" 26
  transfers=$(cd "$s/c/fd/mail" && grep -l -a 'TARVEX v1' -- *.MSG | tr '\n' ' ')
  cat >"$s/least.sh" <<LEAST
cd "$s/c/fd/mail" && head -q -c 190 *.MSG >/dev/null && cat $transfers >/dev/null
LEAST
  plan=$scratch/scan.plan
  kivra_lines "$s" >"$plan"
  printf '%s\t%s\t%s\t%s\n' least "$s" "" "$sh $s/least.sh" >>"$plan"
  measure "$plan" "$rounds"
  row "scan: $n_scan letters + 26 transfers, against \`head -q -c 190\` of every message + \`cat\` of the transfers" \
    "$kind" kivra least "at most 0.9x" before
  rm -rf "$s"

  echo "bench: kivra-send on $kind"
  plan=$scratch/send.plan
  : >"$plan"
  send_lines "$scratch/send" "$plan" 560000 ""
  if [ -s "$plan" ]; then
    measure "$plan" "$rounds"
    row "kivra-send: one file of 547 KB into 26 messages, against \`uuencode | split\`" \
      "$kind" send split "at most 2x on the disk"
  fi
  rm -rf "$scratch/send"

  # Files sent as volumes, each message made and written in turn: time
  # against uuencode | split, and the memory, which must not grow with the
  # file.
  plan=$scratch/volumes.plan
  : >"$plan"
  for mib in $send_mib; do
    send_lines "$scratch/send$mib" "$plan" $((mib * 1048576)) "$mib"
  done
  measure "$plan" "$send_rounds"
  for mib in $send_mib; do
    row "kivra-send: a file of $mib MiB, against \`uuencode | split\`" \
      "$kind" "send$mib" "split$mib" "at most 1.5x"
  done
  top=${send_mib##* }
  rows="$rows| kivra-send peak memory, a file of $top MiB | $kind | $(rss "send$top") KB | $(rss "split$top") KB | | | at most 16384 KB |
"
  echo "bench: kivra-send peak memory, $top MiB, $kind: $(rss "send$top") KB (goal: at most 16384 KB)"
  for mib in $send_mib; do rm -rf "$scratch/send$mib"; done

  # The largest call: a file of 999 volumes, in messages of the least
  # size, which makes the most messages (25,974) from the least data.
  l=$scratch/largest
  mkdir -p "$l"
  "$station" "$l" 0 0 >/dev/null
  head -c $((largest_volumes * 43290)) /dev/urandom >"$l/BENCH.BIN"
  printf '%s\t%s\t%s\t%s\n' largest "$l" "rm -rf $l/c/fd/mail && mkdir $l/c/fd/mail" \
    "FD=$l/c/fd $kivra_send --to 1:100/7 --part-size=4000 $l/BENCH.BIN" >"$l.plan"
  out=$("$interleave" 1 0 "$l.plan")
  largest_rss=$(echo "$out" | awk '{ print $4 }')
  messages=$(ls "$l/c/fd/mail" | grep -c '\.msg$' || true)
  rows="$rows| kivra-send peak memory, the largest call ($largest_volumes volumes, $messages messages) | $kind | $largest_rss KB | | | | at most 16384 KB |
"
  echo "bench: kivra-send peak memory, $largest_volumes volumes, $kind: $largest_rss KB (goal: at most 16384 KB)"
  rm -rf "$l" "$l.plan"

  # What the inbound already holds: a run with no mail over a station
  # whose inbound and work directories hold N_HELD files each, against the
  # same run over an empty station. Such a run changes nothing, so nothing
  # is put back between runs.
  echo "bench: a run with no mail, $n_held files in the inbound, on $kind"
  plan=$scratch/held.plan
  for which in empty held; do
    h=$scratch/$which
    "$station" "$h" 0 0 >/dev/null
    if [ "$which" = held ]; then
      (cd "$h/c/fd/files" && seq -f 'F%07g.DAT' "$n_held" | xargs touch)
      (cd "$h/work" && seq -f 'W%07g.DAT' "$n_held" | xargs touch)
    fi
    printf '%s\t%s\t%s\t%s\n' "$which" "$h/work" "" "FD=$h/c/fd $kivra"
  done >"$plan"
  measure "$plan" "$rounds"
  row "run with no mail, $n_held files already in the inbound and in the work directory, against none" \
    "$kind" held empty "at most 2x"
  rm -rf "$scratch/empty" "$scratch/held"

  # Many one-part sets, their part names arriving ascending, descending or
  # all the same: the growth from N_SETS_SMALL to N_SETS_LARGE messages,
  # and the memory each message adds (the peak RSS of the larger station
  # less that of the smaller, over the messages between).
  echo "bench: $n_sets_small against $n_sets_large one-part sets, on $kind"
  plan=$scratch/sets.plan
  : >"$plan"
  for order in ascending descending same; do
    for n in $n_sets_small $n_sets_large; do
      t=$scratch/s$order$n
      "$make_sets" "$t" "$n" "$order" >/dev/null
      cat >"$t/clean.sh" <<CLEAN
rm -rf "$t/work" "$t/c/fd/files" && mkdir "$t/work" "$t/c/fd/files"
CLEAN
      kivra_line "$order$n" "$kivra" "$t" >>"$plan"
    done
  done
  measure "$plan" "$growth_rounds"
  for order in ascending descending same; do
    row "growth: run time at $n_sets_large one-part sets against $n_sets_small, names $order" \
      "$kind" "$order$n_sets_large" "$order$n_sets_small" "at most 10.5x"
  done
  per=$(awk -v a="$(rss "ascending$n_sets_large")" \
    -v b="$(rss "ascending$n_sets_small")" -v n=$((n_sets_large - n_sets_small)) \
    'BEGIN { printf "%.0f", (a - b) * 1024 / n }')
  rows="$rows| peak memory per transfer message, $n_sets_large one-part sets (names ascending) | $kind | $per bytes | | | | at most 150 bytes |
"
  echo "bench: peak memory per transfer message, $kind: $per bytes (goal: at most 150)"
  # The same under /K, which keeps what the deletions need of each
  # message; its stations get their messages back before each run.
  plan=$scratch/sets_k.plan
  : >"$plan"
  for n in $n_sets_small $n_sets_large; do
    t=$scratch/sascending$n
    cp -a "$t/c/fd/mail" "$t/mail.orig"
    cat >"$t/clean_k.sh" <<CLEAN
rm -rf "$t/work" "$t/c/fd/files" "$t/c/fd/mail" &&
mkdir "$t/work" "$t/c/fd/files" && cp -a "$t/mail.orig" "$t/c/fd/mail"
CLEAN
    printf '%s\t%s\t%s\t%s\n' "k$n" "$t/work" "$sh $t/clean_k.sh" \
      "FD=$t/c/fd $kivra /K" >>"$plan"
  done
  measure "$plan" "$sets_k_rounds"
  per_k=$(awk -v a="$(rss "k$n_sets_large")" -v b="$(rss "k$n_sets_small")" \
    -v n=$((n_sets_large - n_sets_small)) 'BEGIN { printf "%.0f", (a - b) * 1024 / n }')
  rows="$rows| peak memory per transfer message under /K, $n_sets_large one-part sets (names ascending) | $kind | $per_k bytes | | | | |
"
  echo "bench: peak memory per transfer message under /K, $kind: $per_k bytes"
  for order in ascending descending same; do
    rm -rf "$scratch/s$order$n_sets_small" "$scratch/s$order$n_sets_large"
  done

  # Files sent by kivra-send as volumes, which kivra joins into the file
  # sent: /K and a plain run over their messages against uudecode of the
  # same data as one file, and a plain run's throughput against a copy of
  # the messages within tmpfs.
  echo "bench: volumes of $volume_mib MiB on $kind"
  plan=$scratch/vol.plan
  : >"$plan"
  copy=""
  [ -n "$tmpfs_dir" ] && copy=$(mktemp -d "$tmpfs_dir/kivra-bench-copy.XXXXXX")
  scratches="$scratches $copy"
  for mib in $volume_mib; do
    v=$scratch/v$mib
    "$station" "$v" 0 0 >/dev/null
    head -c $((mib * 1048576)) /dev/urandom >"$v/BENCH.BIN"
    # Sent from another system (mail from this one is taken only with /F):
    # a setup of its own whose netmail directory is the station's.
    mkdir "$v/sender"
    "$kivra_setup" new --address 1:100/7 --sysop "Far Away" \
      --netmail "$v/c/fd/mail" --inbound "$v/sender" "$v/sender/SETUP.FD" >/dev/null
    FD=$v/sender "$kivra_send" --to 1:100/1 "$v/BENCH.BIN" >/dev/null
    "$uuencode" "$v/BENCH.BIN" BENCH.BIN >"$v/bench.uue"
    cp -a "$v/c/fd/mail" "$v/mail.orig"
    cat >"$v/clean.sh" <<CLEAN
rm -rf "$v/work" "$v/c/fd/files" "$v/c/fd/mail" &&
mkdir "$v/work" "$v/c/fd/files" && cp -a "$v/mail.orig" "$v/c/fd/mail"
CLEAN
    kivra_line "volk$mib" "$kivra" "$v" /K >>"$plan"
    kivra_line "volplain$mib" "$kivra" "$v" >>"$plan"
    if [ -n "$baseline" ]; then
      kivra_line "volkb$mib" "$baseline" "$v" /K >>"$plan"
      kivra_line "volplainb$mib" "$baseline" "$v" >>"$plan"
    fi
    printf '%s\t%s\t%s\t%s\n' "voluu$mib" "$v" "rm -f $v/uudecoded.bin" \
      "$uudecode -o $v/uudecoded.bin $v/bench.uue" >>"$plan"
    if [ -n "$copy" ]; then
      printf '%s\t%s\t%s\t%s\n' "volcp$mib" "$v" "rm -rf $copy/mail" \
        "$cp -r $v/mail.orig $copy/mail" >>"$plan"
    fi
  done
  measure "$plan" "$rounds"
  for mib in $volume_mib; do
    row "kivra /K over a file of $mib MiB sent by kivra-send (volumes), against \`uudecode\` of the same data" \
      "$kind" "volk$mib" "voluu$mib" "at most 1.0x; 0.8x as the stretch" \
      "volkb$mib"
  done
  for mib in $volume_mib; do
    row "a plain run over the same $mib MiB, against \`uudecode\`" \
      "$kind" "volplain$mib" "voluu$mib" "" "volplainb$mib"
  done
  top=${volume_mib##* }
  if [ -n "$copy" ]; then
    share=$(awk -v a="$(med "volcp$top")" -v b="$(med "volplain$top")" \
      'BEGIN { printf "%.0f", a / b * 100 }')
    share_min=$(awk -v a="$(min "volcp$top")" -v b="$(min "volplain$top")" \
      'BEGIN { printf "%.0f", a / b * 100 }')
    share_before=""
    if [ -n "$baseline" ]; then
      share_before=" $(awk -v a="$(med "volcp$top")" -v b="$(med "volplainb$top")" \
        'BEGIN { printf "%.0f", a / b * 100 }')% |"
    fi
    rows="$rows| whole run throughput, $top MiB as volumes, against a copy of its messages to tmpfs (the copy's time as a share of the run's) | $kind | $(ms "$(med "volplain$top")") ms | $(ms "$(med "volcp$top")") ms | ${share}% | ${share_min}% |$share_before at least 40% |
"
    echo "bench: whole run throughput, $top MiB, $kind: ${share}% of a copy's speed (goal: at least 40%)"
    rm -rf "$copy"
  fi
  for mib in $volume_mib; do
    v=$scratch/v$mib
    sh "$v/clean.sh" && (cd "$v/work" && FD="$v/c/fd" "$kivra" /K >/dev/null)
    [ "$(ls "$v/c/fd/files")" = BENCH.BIN ] &&
      cmp -s "$v/c/fd/files/BENCH.BIN" "$v/BENCH.BIN" ||
      { echo "bench: the volumes do not join to the file sent" >&2; exit 1; }
    rm -rf "$v"
  done

  echo "bench: growth, $n_small against $n_large messages, on $kind"
  plan=$scratch/growth.plan
  : >"$plan"
  for n in $n_small $n_large; do
    make_station "$scratch/g$n" "$n" 26
    kivra_line "n$n" "$kivra" "$scratch/g$n" >>"$plan"
    [ -z "$baseline" ] || kivra_line "b$n" "$baseline" "$scratch/g$n" >>"$plan"
  done
  measure "$plan" "$growth_rounds"
  growth=$(ratio "$(med "n$n_large")" "$(med "n$n_small")")
  growth_min=$(ratio "$(min "n$n_large")" "$(min "n$n_small")")
  peak=$(rss "n$n_large")
  growth_before=""; peak_before=""
  if [ -n "$baseline" ]; then
    growth_before=" $(ratio "$(med "b$n_large")" "$(med "b$n_small")")x |"
    peak_before=" $(rss "b$n_large") KB |"
  fi
  rows="$rows| growth: run time at $n_large messages against $n_small | $kind | $(ms "$(med "n$n_large")") ms | $(ms "$(med "n$n_small")") ms | ${growth}x | ${growth_min}x |$growth_before at most 10.5x |
"
  echo "bench: growth, $kind: ${growth}x by median (goal: at most 10.5x)"
  rows="$rows| peak memory at $n_large messages | $kind | $peak KB | | | |$peak_before at most 8192 KB |
"
  echo "bench: peak memory at $n_large messages, $kind: $peak KB (goal: at most 8192 KB)"
  rm -rf "$scratch/g$n_small" "$scratch/g$n_large"
done

micro_rows=""
if [ -x "$micro" ]; then
  echo "bench: micro-benchmarks"
  min_time=0.2
  [ "$smoke" = --smoke ] && min_time=0.01
  "$micro" --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null >"$build/micro.csv"
  # CSV columns: name, iterations, real_time, cpu_time, time_unit, bytes_per_second
  micro_rows=$(awk -F, 'NR > 1 && $1 ~ /BM_/ { gsub(/"/, "", $1);
    printf "| %s | %.0f ns | %.2f GB/s |\n", $1, $4, $6 / 1e9 }' "$build/micro.csv")
fi

cpu=$(awk -F: '/model name/ { sub(/^ /, "", $2); print $2; exit }' /proc/cpuinfo)
before_head=""; before_rule=""; flush_head="| file system | rebuilt files | flushes |"
flush_rule="|---|---|---|"
if [ -n "$baseline" ]; then
  before_head=" before |"; before_rule="---|"
  flush_head="$flush_head flushes before |"; flush_rule="$flush_rule---|"
fi
disk_fs=$(stat -f -c %T "$disk_dir")
begin_mark='<!-- make bench writes what follows, up to its end mark -->'
end_mark='<!-- end of what make bench writes -->'
measured="$build/bench-measured.md"
cat >"$measured" <<REPORT
Measured by \`make bench\` on $(date -u +%Y-%m-%d), on $cpu, $(nproc) cores,
$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) memory,
$(uname -sr); the disk is $disk_fs${tmpfs_dir:+, tmpfs is $tmpfs_dir}. The machine
was shared with other work while it ran.

Each row is one interleaved run (\`bench/interleave\`): every round runs
each command of the row once, the order rotated by one each round, so that
a slow spell of the machine falls on both sides alike; $rounds rounds
($growth_rounds for growth) after $warmup warm-up rounds. Before every timed
run the station is put back as it was made (untimed). The ratio is kivra's
time against the other side's, of the medians and of the minimums; the
quartiles (in ms) are the spread of each side's times.
kivra's console goes to /dev/null (buffered, as into any file or pipe); the
page cache is warm.${baseline:+ "Before" is the same figure, by median, of the
program before these changes ($baseline_desc), measured in the same rounds.}

| figure | file system | kivra: median (quartiles) | other side: median (quartiles) | ratio by median | ratio by minimum |${before_head} goal |
|---|---|---|---|---|---|${before_rule}---|
$rows
The decoded set holds $data_kb KB of data; the scan's letters are of 0.2 to
2 KB, the transfer messages just under 32000 bytes. The least work of the
scan is that of \`sh\` running \`head\` and \`cat\`; that of kivra-send is
\`sh\` running \`uuencode\` piped into \`split\`.

Flushes to stable storage of one /K run over the set (\`strace -f -e
trace=fsync,fdatasync,sync_file_range,syncfs,sync\`): the rebuilt files,
then the inbound directory, the list of deletions and the netmail
directory, and once the messages are moved the holding directory and the
netmail directory again: the rebuilt files + 5.

$flush_head
$flush_rule
$flush_rows
Micro-benchmarks (Google Benchmark, bytes of input per second):

| benchmark | time per iteration | throughput |
|---|---|---|
$micro_rows
REPORT
# The measured part goes between the marks of the report; what the report
# says around them (what each change bought, where the time goes) stays.
if [ -f "$report" ] && grep -qxF "$begin_mark" "$report" &&
  grep -qxF "$end_mark" "$report"; then
  awk -v b="$begin_mark" -v e="$end_mark" -v m="$measured" '
    $0 == b { print; while ((getline l < m) > 0) print l; skip = 1; next }
    $0 == e { skip = 0 }
    !skip' "$report" >"$report.new"
  mv "$report.new" "$report"
else
  { printf '# Performance\n\n%s\n' "$begin_mark"; cat "$measured"
    printf '%s\n' "$end_mark"; } >"$report"
fi
echo "bench: report written to $report"
