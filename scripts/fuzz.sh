#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the disk-image fuzz target with clang (libFuzzer, ASan, UBSan), makes
# its seed corpus from mke2fs and sfdisk images, and fuzzes for a bounded time (60 s by default,
# or FUZZ_SECONDS). Findings land in build/fuzz/findings; each one belongs in the damaged-image
# table cases of tests/diskclient once understood.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="$root/build/fuzz"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

"$root/fuzz/make-seeds.sh" "$build/seeds"
mkdir -p "$build/corpus" "$build/findings"
"$build/disk_image_fuzzer" "$build/corpus" "$build/seeds" \
    -max_total_time="$seconds" -max_len=2200000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/" -print_final_stats=1
