#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the fuzz targets with clang (libFuzzer, ASan, UBSan), makes their seed
# corpora from mke2fs and sfdisk images, and fuzzes each for a bounded time (60 s by default, or
# FUZZ_SECONDS): disk_image_fuzzer reads a whole disk through the format code, exports_fuzzer
# drives the exports with a path and operation script before a disk. Findings land in
# build/fuzz/findings/TARGET; each one belongs in the damaged-image cases of tests/diskclient
# once understood.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="$root/build/fuzz"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

"$root/fuzz/make-seeds.sh" "$build/seeds"
# The largest seed is a 4 MiB disk (a file system of 64 KiB blocks).
for target in disk:disk_image_fuzzer exports:exports_fuzzer; do
    seeds=${target%%:*} fuzzer=${target##*:}
    mkdir -p "$build/corpus/$fuzzer" "$build/findings/$fuzzer"
    "$build/$fuzzer" "$build/corpus/$fuzzer" "$build/seeds/$seeds" \
        -max_total_time="$seconds" -max_len=4300000 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/findings/$fuzzer/" -print_final_stats=1
done
