#!/usr/bin/env bash
# mount-bench.sh NATIVE_BUILD DATA_DIR RESULTS_MD: quelvar mount against fuse2fs -o ro of the same
# image, and against reading the image's extents directly, on the data set of make-bench-data.sh.
# Appends its table to RESULTS_MD. Knob: QUELVAR_BENCH_MOUNT_PASSES (7).
#   - reading the large file with dd (1 MiB blocks), the mount's page cache of it dropped first;
#   - ls -l of the folder of many files on a fresh mount (nothing of it cached anywhere).
# The image itself stays in the page cache, so that every reader is measured, not the disk.
set -euo pipefail
export LC_ALL=C

native="$(realpath "$1")"
data="$(realpath "$2")"
results="$3"
passes="${QUELVAR_BENCH_MOUNT_PASSES:-7}"
quelvar="$native/bin/quelvar"
image="$data/nvr.img"
work="$(mktemp -d /tmp/quelvar-mount-bench.XXXXXX)"
ours="$work/quelvar"
theirs="$work/fuse2fs"
mkdir -p "$ours" "$theirs"

cleanup() {
    for m in "$ours" "$theirs"; do mountpoint -q "$m" && fusermount3 -u "$m"; done
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -c /dev/fuse ] || ! command -v fuse2fs >/dev/null; then
    echo "mount-bench.sh: needs /dev/fuse and fuse2fs" >&2
    exit 1
fi

wait_for_mount() {
    for _ in $(seq 200); do mountpoint -q "$1" && return 0; sleep 0.05; done
    echo "mount-bench.sh: nothing mounted on $1" >&2
    exit 1
}
mount_both() {
    QZDISKCLIENT_DISKS="$image" "$quelvar" mount QZNVR://hd0/p1 "$ours"
    fuse2fs -o ro "$image" "$theirs" >/dev/null
    wait_for_mount "$ours"
    wait_for_mount "$theirs"
}
unmount_both() {
    "$quelvar" umount "$ours"
    fusermount3 -u "$theirs"
}

now() { date +%s%N; }
# seconds COMMAND...: how long the command took, in seconds.
seconds() {
    local start end
    start=$(now)
    "$@"
    end=$(now)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.6f\n", ns / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

read_file() {
    dd if="$1" iflag=nocache count=0 status=none  # drops the file's pages from the page cache
    dd if="$1" of=/dev/null bs=1M status=none
}
read_extents() {
    while read -r offset length; do
        dd if="$image" of=/dev/null bs=1M skip="$offset" count="$length" iflag=skip_bytes,count_bytes status=none
    done <"$data/extents.txt"
}
list_long() { ls -l "$1" >/dev/null; }

size=$(stat -c %s "$data/tree/big.bin")
files=$(find "$data/tree/many" -type f | wc -l)
cat "$image" >/dev/null

mount_both
cmp -s "$ours/big.bin" "$theirs/big.bin" || { echo "mount-bench.sh: the mounts read different bytes" >&2; exit 1; }
[ "$(ls "$ours/many" | wc -l)" = "$files" ] || { echo "mount-bench.sh: the mount lists another count" >&2; exit 1; }
: >"$work/read-ours" && : >"$work/read-theirs" && : >"$work/read-raw"
for pass in $(seq "$passes"); do
    echo "mount pass $pass of $passes: reads"
    seconds read_file "$ours/big.bin" >>"$work/read-ours"
    seconds read_file "$theirs/big.bin" >>"$work/read-theirs"
    seconds read_extents >>"$work/read-raw"
done
unmount_both

: >"$work/list-ours" && : >"$work/list-theirs"
for pass in $(seq "$passes"); do
    echo "mount pass $pass of $passes: listings on fresh mounts"
    mount_both
    seconds list_long "$ours/many" >>"$work/list-ours"
    seconds list_long "$theirs/many" >>"$work/list-theirs"
    unmount_both
done

mib_per_s() { awk -v s="$1" -v b="$size" 'BEGIN { printf "%.0f", b / 1048576 / s }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
read_ours=$(median <"$work/read-ours")
read_theirs=$(median <"$work/read-theirs")
read_raw=$(median <"$work/read-raw")
list_ours=$(median <"$work/list-ours")
list_theirs=$(median <"$work/list-theirs")
speedup=$(awk -v a="$read_ours" -v b="$read_theirs" 'BEGIN { printf "%.2f", b / a }')
of_raw=$(awk -v a="$read_ours" -v b="$read_raw" 'BEGIN { printf "%.2f", b / a }')
list_ratio=$(awk -v a="$list_ours" -v b="$list_theirs" 'BEGIN { printf "%.2f", a / b }')
verdict() { awk -v r="$1" -v t="$2" -v dir="$3" 'BEGIN { ok = dir == "ge" ? r >= t : r <= t; print ok ? "**met**" : "**missed**" }'; }

cat >>"$results" <<EOF

## quelvar mount (native, FUSE)

Run of $(date -u '+%Y-%m-%d %H:%M UTC'), $passes passes, medians. The ${size} bytes file and the folder of $files files of the data set above, on \`quelvar mount QZNVR://hd0/p1\` and on \`fuse2fs -o ro\` of the same image; the image in the page cache. Reads are \`dd bs=1M\` of the whole file after its pages were dropped from the mount's page cache; listings are \`ls -l\` on a fresh mount of each.

| measurement | against | quelvar mount | baseline | ratio | target |
|---|---|---:|---:|---:|---|
| Read of the large file | fuse2fs -o ro | $(mib_per_s "$read_ours") MiB/s | $(mib_per_s "$read_theirs") MiB/s | $speedup× the speed | ≥ 2.00: $(verdict "$speedup" 2 ge) |
| Read of the large file | dd of the image's extents | $(mib_per_s "$read_ours") MiB/s | $(mib_per_s "$read_raw") MiB/s | $of_raw of the speed | no target |
| \`ls -l\` of $files entries | fuse2fs -o ro | $(ms "$list_ours") ms | $(ms "$list_theirs") ms | $list_ratio× the time | ≤ 1.00: $(verdict "$list_ratio" 1 le) |
EOF
echo "appended the mount benchmark to $results"
