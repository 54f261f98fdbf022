#!/usr/bin/env bash
# make-sample-disk.sh OUTDIR: makes a sample recorder disk, OUTDIR/sample-disk.img: a GPT disk
# with two ext4 volumes holding a few channels of recordings, built with sfdisk and mke2fs -d
# from content generated here. The generated tree stays in OUTDIR/content/p1 and .../p2, so that
# a copy can be compared with what the disk holds.
set -euo pipefail
. "$(dirname "$0")/lib/disk-images.sh"

out="$(made_folder "${1:?usage: make-sample-disk.sh OUTDIR}")"
content="$out/content"
image="$out/sample-disk.img"
rm -rf "$content" "$image" "$out"/volume-*.img

mib=$((1024 * 1024))
sector=512
volume_mib=40   # each volume
first_mib=1     # the partition table and alignment before the first volume

# A recording: a short header, then incompressible data, as a video stream is.
make_recording() {  # FILE CHANNEL START SIZE_KIB
    local file="$1" channel="$2" start="$3" kib="$4"
    {
        printf 'QZREC1 channel=%s start=%s\n' "$channel" "$start"
        head -c $((kib * 1024)) /dev/urandom
    } >"$file"
    touch -d "$start" "$file"
}

make_channel() {  # DIR CHANNEL DAY SIZES_KIB...
    local dir="$1" channel="$2" day="$3"; shift 3
    mkdir -p "$dir"
    local hour=8
    for kib in "$@"; do
        local start
        start="$(printf '%s %02d:00:00' "$day" "$hour")"
        make_recording "$dir/rec-${day//-/}-$(printf '%02d' "$hour")0000.264" "$channel" "$start" "$kib"
        hour=$((hour + 2))
    done
    touch -d "$day 23:59:00" "$dir"
}

make_channel "$content/p1/ch01" 1 2024-05-01 3072 2048 4096
make_channel "$content/p1/ch02" 2 2024-05-01 2560 3584
make_channel "$content/p2/ch03" 3 2024-05-02 4096 1536
make_channel "$content/p2/ch04" 4 2024-05-02 2048
mkdir -p "$content/p2/logs"
printf '2024-05-02 07:59:58 recorder started, 4 channels\n2024-05-02 08:00:00 recording\n' >"$content/p2/logs/system.log"
touch -d "2024-05-02 08:00:00" "$content/p2/logs/system.log"

# The disk: room for both volumes and the backup partition table at the end.
total_mib=$((first_mib + 2 * volume_mib + 1))
truncate -s $((total_mib * mib)) "$image"
volume_sectors=$((volume_mib * mib / sector))
p1_start=$((first_mib * mib / sector))
p2_start=$((p1_start + volume_sectors))
# Fixed identifiers, so that every sample disk lists alike (the README shows one).
sfdisk --quiet "$image" <<LAYOUT
label: gpt
label-id: 5A3C9E10-2B7D-4C61-9F08-1D2E3F405162
unit: sectors
start=$p1_start, size=$volume_sectors, type=linux, name=recordings-1, uuid=6E1F0A52-3C4D-4B5E-8F60-718293A4B5C1
start=$p2_start, size=$volume_sectors, type=linux, name=recordings-2, uuid=6E1F0A52-3C4D-4B5E-8F60-718293A4B5C2
LAYOUT

n=1
for start in $p1_start $p2_start; do
    volume="$out/volume-$n.img"
    truncate -s "${volume_mib}M" "$volume"
    mke2fs -q -F -t ext4 -L "recordings-$n" -U "0c0ffee0-0000-4000-8000-00000000000$n" -d "$content/p$n" \
        "$volume" "${volume_mib}M"
    copy_into "$image" $((start * sector)) "$volume"
    rm -f "$volume"
    n=$((n + 1))
done
echo "$image"
