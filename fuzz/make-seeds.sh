#!/usr/bin/env bash
# make-seeds.sh OUTDIR: small disk images made by mke2fs and sfdisk, the fuzzer's starting corpus.
set -euo pipefail
out="${1:?usage: make-seeds.sh OUTDIR}"
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/dir/sub" "$tree/empty"
for i in $(seq 1 24); do printf 'file %s\n' "$i" >"$tree/dir/f$i"; done
# Enough long names for a hashed directory (made by mke2fs) at 1 KiB blocks.
mkdir -p "$tree/hashed"
for i in $(seq 1 90); do : >"$tree/hashed/a-rather-long-name-for-an-entry-$i"; done
head -c 20000 /dev/urandom >"$tree/indirect.bin"
for i in 0 3 6 9 12 15; do
    head -c 1024 /dev/urandom | dd of="$tree/frag.bin" bs=1024 seek=$((i * 2)) conv=notrunc status=none
done
truncate -s 3M "$tree/frag.bin"
printf 'x' >"$tree/dir/sub/tiny"
ln -s dir/f1 "$tree/link"

fs() { # fs NAME KIB ARGS...: a file system image holding the tree
    local name=$1 kib=$2; shift 2
    mke2fs -q -F -N 160 -d "$tree" "$@" "$out/$name" "${kib}k" >/dev/null
    e2fsck -fyD "$out/$name" >/dev/null 2>&1 || [ $? -le 2 ]  # index the hashed directory
}
fs ext2-1k.img 256 -t ext2 -b 1024
fs ext3-1k.img 2048 -t ext3 -b 1024
fs ext4-1k.img 256 -t ext4 -b 1024 -O ^has_journal
fs ext4-blockmap.img 256 -t ext4 -b 1024 -O ^has_journal,^extent,^64bit
fs ext4-inline.img 256 -t ext4 -b 1024 -O ^has_journal,inline_data
fs ext4-4k.img 512 -t ext4 -b 4096 -O ^has_journal

part() { # part NAME LABEL: a partitioned disk with ext2-1k.img in partition 1
    truncate -s 320k "$out/$1"
    printf 'label: %s\nstart=64, size=512, type=L\n' "$2" | sfdisk -q "$out/$1"
    dd if="$out/ext2-1k.img" of="$out/$1" bs=512 seek=64 conv=notrunc status=none
}
part mbr.img dos
part gpt.img gpt

# Volumes whose journal needs recovery: the tree's next state (a new folder, a file removed) as
# committed transactions written by debugfs, with a revoke and an uncommitted last one (as small
# as a journal allows: within the fuzzer's -max_len).
jtool="$(dirname "$0")/../scripts/journal-tool.py"
dirty() { # dirty NAME OPEN_ARGS MKE2FS_ARGS...: a journalled image whose changes lie in its journal
    local name=$1 open=$2; shift 2
    mke2fs -q -F -t ext4 -b 1024 -N 160 -J size=1 -d "$tree" "$@" "$work/$name" 2140k >/dev/null
    cp "$work/$name" "$work/next.img"
    debugfs -w -f - "$work/next.img" >/dev/null 2>&1 <<EOS
mkdir new
write $tree/dir/f1 new/copy
rm dir/f2
EOS
    local blocks
    blocks=$("$jtool" changed "$work/$name" "$work/next.img")
    "$jtool" extract "$work/next.img" "$blocks" "$work/blocks.bin"
    cp "$work/$name" "$out/$name"
    debugfs -w -f - "$out/$name" >/dev/null 2>&1 <<EOS
jo $open
jw -b $blocks $work/blocks.bin
jw -r ${blocks%%,*}
jw -b ${blocks%%,*} -c $work/blocks.bin
jc
EOS
}
dirty journal-v3.img "-c -v 3" -O ^resize_inode
dirty journal-v2-32bit.img "-c -v 2" -O ^64bit,^resize_inode
dirty journal-plain.img "" -O ^metadata_csum,^resize_inode
