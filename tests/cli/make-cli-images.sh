#!/usr/bin/env bash
# make-cli-images.sh OUTDIR: the small recorder disks the command's tests need beside the sample
# disk, made with mke2fs, sfdisk and debugfs:
#   names.img    non-ASCII names (Latin, CJK), an empty folder, a 254-byte name, a sparse file,
#                a folder same/ holding only a file same
#   loop.img     a folder /a with two entries that point back at /a itself
#   damaged.img  /big.bin (64 KiB) whose sixth block lies outside the volume, a folder /bad whose
#                only block does too, and /good.txt
#   partial.img  /part holding a.264 and b.264, whose inode checksum is wrong (ext4)
#   odd.img      a GPT disk: p1 ext4, p2 holding no file system the client knows
#   truncated.img  odd.img cut at 6 MiB: its table says 12 MiB
#   cut.img      an MBR disk cut at 5 MiB: p1 ext2 (1-3 MiB) whole, p2 ext2 (3-9 MiB) cut 2 MiB in,
#                holding /ch01/a.264 (8 KiB, before the cut) and /ch01/b.264 (3 MiB, across it),
#                p3 (10-12 MiB) past the end
#   linked/d     a local folder holding f and up -> ..
#   mbr.img      an MBR disk: p1 Linux (0x83), p5 a logical Linux swap (0x82), no file systems
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/disk-images.sh"

out="$(made_folder "${1:?usage: make-cli-images.sh OUTDIR}")"
content="$out/names-content"
rm -rf "$content" "$out"/*.img
mkdir -p "$content/kamera_ü_東京" "$content/empty" "$content/same"
printf 'inside\n' >"$content/same/same"  # a folder whose one entry bears its name
printf 'frame data\n' >"$content/kamera_ü_東京/ファイル.264"
printf 'Latin\n' >"$content/Ünïcode.txt"
printf 'long\n' >"$content/$(printf 'r%.0s' $(seq 250)).264"
# 5 MiB: data in the first and the last block, a hole between.
random_file "$content/sparse.bin" 4096
random_at "$content/sparse.bin" $((5 * 1024 * 1024 - 4096)) 4096
touch -d "2024-05-01 08:00:00 UTC" "$content"/*.txt "$content/sparse.bin"
mke2fs -q -F -t ext4 -b 4096 -d "$content" "$out/names.img" 16M

loop="$out/loop-content"
rm -rf "$loop"
mkdir -p "$loop/a"
printf 'inside a\n' >"$loop/a/f"
mke2fs -q -F -t ext2 -b 1024 -d "$loop" "$out/loop.img" 4M
debugfs -w -R "ln /a /a/x" "$out/loop.img" >/dev/null 2>&1
debugfs -w -R "ln /a /a/y" "$out/loop.img" >/dev/null 2>&1
rm -rf "$loop"

damaged="$out/damaged-content"
rm -rf "$damaged"

partial="$out/partial-content"
rm -rf "$partial"
mkdir -p "$partial/part"
printf 'a\n' >"$partial/part/a.264"
printf 'b\n' >"$partial/part/b.264"
mke2fs -q -F -t ext4 -d "$partial" "$out/partial.img" 4M
debugfs -w -R "sif /part/b.264 checksum 0x1234" "$out/partial.img" >/dev/null 2>&1
rm -rf "$partial"
mkdir -p "$damaged"
random_file "$damaged/big.bin" 65536
mkdir -p "$damaged/bad"
printf 'lost\n' >"$damaged/bad/inside.264"
printf 'kept\n' >"$damaged/good.txt"
cp "$damaged/big.bin" "$out/damaged-big.bin"
mke2fs -q -F -t ext2 -b 4096 -d "$damaged" "$out/damaged.img" 4M
debugfs -w -R "sif /big.bin block[5] 4000000" "$out/damaged.img" >/dev/null 2>&1
debugfs -w -R "sif /bad block[0] 4000000" "$out/damaged.img" >/dev/null 2>&1
rm -rf "$damaged"

odd="$out/odd.img"
truncate -s 12M "$odd"
sfdisk --quiet "$odd" <<LAYOUT
label: gpt
unit: sectors
start=2048, size=8192, type=linux
start=10240, size=8192, type=linux
LAYOUT
truncate -s 4M "$out/odd-p1.img"
mke2fs -q -F -t ext4 "$out/odd-p1.img" 4M
copy_into "$odd" $((2048 * 512)) "$out/odd-p1.img"
rm -f "$out/odd-p1.img"
# The same disk cut short at 6 MiB, as a copy that stopped early leaves it.
cp "$odd" "$out/truncated.img"
truncate -s 6M "$out/truncated.img"

cut="$out/cut.img"
truncate -s 16M "$cut"
sfdisk --quiet "$cut" <<LAYOUT
label: dos
unit: sectors
start=2048, size=4096, type=83
start=6144, size=12288, type=83
start=20480, size=4096, type=83
LAYOUT
for n in 1 2; do
    truncate -s $((n == 1 ? 2 : 6))M "$out/cut-p$n.img"
    mke2fs -q -F -t ext2 -b 4096 "$out/cut-p$n.img"
done
random_file "$out/cut-p1.bin" 100000
debugfs -w -R "write $out/cut-p1.bin whole.bin" "$out/cut-p1.img" >/dev/null 2>&1
random_file "$out/cut-a.bin" 8192
random_file "$out/cut-b.bin" $((3 * 1024 * 1024))
# Written one after the other, so that a.264's blocks come before b.264's.
debugfs -w -R "mkdir ch01" "$out/cut-p2.img" >/dev/null 2>&1
debugfs -w -R "write $out/cut-a.bin ch01/a.264" "$out/cut-p2.img" >/dev/null 2>&1
debugfs -w -R "write $out/cut-b.bin ch01/b.264" "$out/cut-p2.img" >/dev/null 2>&1
copy_into "$cut" $((2048 * 512)) "$out/cut-p1.img"
copy_into "$cut" $((6144 * 512)) "$out/cut-p2.img"
rm -f "$out"/cut-p?.img
mv "$out/cut-p1.bin" "$out/cut-whole.bin"
truncate -s 5M "$cut"

# A local folder with a symbolic link back to its parent.
rm -rf "$out/linked"
mkdir -p "$out/linked/d"
printf 'f' >"$out/linked/d/f"
ln -s .. "$out/linked/d/up"

# An MBR disk: a primary Linux partition and a logical one in an extended partition.
mbr="$out/mbr.img"
truncate -s 8M "$mbr"
sfdisk --quiet "$mbr" <<LAYOUT
label: dos
unit: sectors
start=2048, size=4096, type=83
start=6144, size=8192, type=5
start=8192, size=4096, type=82
LAYOUT
echo "$out"
