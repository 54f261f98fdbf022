#!/usr/bin/env bash
# bench.sh NATIVE_BUILD [WINDOWS_BUILD...]: runs every benchmark program of the given build folders
# on one large data set (made in NATIVE_BUILD/bench-data and removed afterwards) and writes
# bench/results.md and bench/results.png.
# Knobs: QUELVAR_BENCH_SIZE_MIB (1024), QUELVAR_BENCH_FILES (10000), QUELVAR_BENCH_PASSES (21),
# QUELVAR_BENCH_MIN_TIME (least seconds of each benchmark in each pass, 0.1), QUELVAR_BENCH_KEEP_DATA=1 keeps the data set.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
native="$(realpath "$1")"; shift
size_mib="${QUELVAR_BENCH_SIZE_MIB:-1024}"
files="${QUELVAR_BENCH_FILES:-10000}"
passes="${QUELVAR_BENCH_PASSES:-21}"
min_time="${QUELVAR_BENCH_MIN_TIME:-0.1}"
data="$native/bench-data"
out="$native/bench-results"

# One run at a time per build folder: a second run would make the data set again and empty the
# results folder under the first one, whose benchmarks then fail on missing or short files.
exec 9>"$native/bench.lock"
if ! flock -n 9; then
  echo "bench.sh: another benchmark run holds $native/bench.lock; waiting for it" >&2
  flock 9
fi
SECONDS=0  # the run's own time, from here

[ "${QUELVAR_BENCH_KEEP_DATA:-0}" = 1 ] || trap 'rm -rf "$data"' EXIT

# Runs one benchmark program with its output in LOG and its errors in LOG.err; when it fails, says
# which benchmarks failed and why (the program lists them on its standard error) and stops the run.
run_program() {
  local what="$1" log="$2"; shift 2
  if ! "$@" >"$log" 2>"$log.err"; then
    echo "bench.sh: $what failed:" >&2
    cat "$log.err" >&2
    grep -h 'ERROR OCCURRED' "$log" >&2 || true
    echo "bench.sh: its whole output is in $log" >&2
    exit 1
  fi
}

# What a Windows program under Wine calls a POSIX path.
windows_form() { printf 'Z:%s' "$1" | tr / '\\'; }

echo "making the data set: $size_mib MiB file, $files and $((files * 10)) files, ext4 image"
"$root/bench/make-bench-data.sh" "$data" "$size_mib" "$files"
echo "the data set took ${SECONDS}s"
rm -rf "$out" && mkdir -p "$out"
load="$(cut -d' ' -f1-3 /proc/loadavg)"
# Warm: every run reads from the page cache.
cat "$data/tree/big.bin" "$data/nvr.img" >/dev/null

export QUELVAR_BENCH_DATA="$data"
# Every native benchmark program of the build (each writes its samples in the same form), the
# report program aside.
programs=()
for path in "$native"/bin/quelvar_bench_*; do
  program="$(basename "$path")"
  [ -x "$path" ] && [ "$program" != quelvar_bench_report ] && programs+=("$program")
done
# Native: one process per pass, each running every benchmark once, the module's right before its
# baseline's; the report pairs them pass by pass.
for pass in $(seq "$passes"); do
  echo "native pass $pass of $passes"
  for program in "${programs[@]}"; do
    QZDISKCLIENT_DISKS="$data/nvr.img" run_program "$program, native pass $pass" "$out/native-$program-$pass.log" \
      "$native/bin/$program" --samples="$out/native.tsv" --benchmark_min_time="$min_time"
  done
done
platforms=("native=$out/native.tsv")
for program in "${programs[@]}"; do cat "$out/native-$program-$passes.log"; done

# Windows, under Wine: the harness runs its passes itself, in the same order. The prefix is the
# benchmarks' own, so that a test run in the build's prefix cannot stop this one's server.
for build in "$@"; do
  build="$(realpath "$build")"
  name="$(basename "$build")"
  echo "$name: $passes passes under Wine"
  QZDISKCLIENT_DISKS="$(windows_form "$data/nvr.img")" run_program "$name under Wine" "$out/$name.log" \
    "$root/scripts/wine-session.sh" "$build/bench-wineprefix" \
    wine "$build/bin/quelvar_bench_win.exe" --samples="$(windows_form "$out/$name.tsv")" \
    --repetitions="$passes" --min-time="$min_time"
  cat "$out/$name.log"
  if [ ! -s "$out/$name.tsv" ]; then
    echo "bench.sh: $build/bin/quelvar_bench_win.exe wrote no samples" >&2
    exit 1
  fi
  platforms+=("$name=$out/$name.tsv")
done

"$native/bin/quelvar_bench_report" \
  --markdown "$root/bench/results.md" --chart-data "$out/ratios.dat" \
  --date "$(date -u '+%Y-%m-%d %H:%M UTC')" \
  --machine "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//') ($(uname -sr))" \
  --cores "$(nproc)" --load "$load" --passes "$passes" \
  --data "a $size_mib MiB file, a folder of $files files and one of $((files * 10)) files six folders deep, an ext4 image (4 KiB blocks) of them, all in the page cache" \
  "${platforms[@]}"
# The Python package against the C module and os.scandir: a section appended to the report.
QZDISKCLIENT_DISKS="$data/nvr.img" QUELVAR_LIBRARY="$native/bin/libquelvar.so" /usr/bin/python3 "$root/bench/python_bench.py" \
  --data "$data" --c-bench "$native/bin/quelvar_bench_nvr" --passes "$passes" >>"$root/bench/results.md"
gnuplot -e "data='$out/ratios.dat'; output='$root/bench/results.png'" "$root/bench/ratios.gp"
# quelvar mount against fuse2fs on the same data set: a script of its own, which appends its table.
"$root/bench/mount-bench.sh" "$native" "$data" "$root/bench/results.md"
echo "wrote bench/results.md and bench/results.png in $((SECONDS / 60)) min $((SECONDS % 60)) s"
