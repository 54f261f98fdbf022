#!/usr/bin/env bash
# make-seeds.sh OUTDIR: the fuzzers' starting corpora, from small disk images made by mke2fs and
# sfdisk. OUTDIR/disk: whole disks for disk_image_fuzzer; OUTDIR/exports: the same disks behind a
# path-and-operation script for exports_fuzzer (the layout is described in exports_fuzzer.cpp).
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/../scripts/lib/disk-images.sh"
out="${1:?usage: make-seeds.sh OUTDIR}"
rm -rf "$out"
mkdir -p "$out/disk" "$out/exports"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
disk="$out/disk"

tree="$work/tree"
mkdir -p "$tree/dir/sub" "$tree/empty"
for i in $(seq 1 24); do printf 'file %s\n' "$i" >"$tree/dir/f$i"; done
# Enough long names for a hashed directory (made by mke2fs) at 1 KiB blocks.
mkdir -p "$tree/hashed"
for i in $(seq 1 90); do : >"$tree/hashed/a-rather-long-name-for-an-entry-$i"; done
random_file "$tree/indirect.bin" 20000
for i in 0 3 6 9 12 15; do random_at "$tree/frag.bin" $((i * 2048)) 1024; done
truncate -s 3M "$tree/frag.bin"
printf 'x\n' >"$tree/dir/sub/tiny"
ln -s dir/f1 "$tree/link"

fs() { # fs NAME KIB [-d TREE] ARGS...: a file system image holding the tree (or TREE)
    local name=$1 kib=$2 from=$tree; shift 2
    if [ "${1:-}" = -d ]; then from=$2; shift 2; fi
    mke2fs -q -F -N 160 -d "$from" "$@" "$disk/$name" "${kib}k" >/dev/null 2>&1
    index_directories "$disk/$name"
}
fs ext2-1k.img 256 -t ext2 -b 1024
fs ext3-1k.img 2048 -t ext3 -b 1024
fs ext4-1k.img 256 -t ext4 -b 1024 -O ^has_journal
fs ext4-blockmap.img 256 -t ext4 -b 1024 -O ^has_journal,^extent,^64bit
fs ext4-inline.img 256 -t ext4 -b 1024 -O ^has_journal,inline_data
fs ext4-4k.img 512 -t ext4 -b 4096 -O ^has_journal
# Descriptors in meta groups and superblock backups in two chosen groups: 4 groups of 256 blocks.
fs ext4-metabg.img 1024 -t ext4 -b 1024 -g 256 -O ^has_journal,meta_bg,^resize_inode,sparse_super2
# 64 KiB blocks (the smallest such file system mke2fs makes: 64 blocks).
small="$work/small"
mkdir -p "$small/dir"
printf 'tiny\n' >"$small/dir/file"
random_file "$small/two-blocks.bin" 70000
fs ext4-64k.img 4096 -d "$small" -t ext4 -b 65536 -O ^has_journal,^resize_inode

# A hashed directory with an interior index level: 400 names of 250 bytes, three to a block, are
# more leaves than the root's 123 entries reach.
long="$work/long"
mkdir -p "$long/hashed"
for i in $(seq 1 400); do : >"$long/hashed/$(printf 'n%03d-%0246d' "$i" 0)"; done
fs htree-2level.img 768 -d "$long" -t ext4 -b 1024 -I 128 -N 450 -O ^has_journal
levels=$(debugfs -R "htree /hashed" "$disk/htree-2level.img" 2>/dev/null | awk '/Indirect levels/ { print $3; exit }')
[ "$levels" = 1 ] || { echo "htree-2level.img: $levels index levels, not 1" >&2; exit 1; }

# A block-mapped file whose last block is under the triple-indirect pointer (past 12 + 256 +
# 65536 blocks of 1 KiB).
deep="$work/deep"
mkdir -p "$deep"
random_at "$deep/triple.bin" $(((12 + 256 + 65536 + 5) * 1024)) 1024
fs ext2-triple.img 256 -d "$deep" -t ext2 -b 1024
debugfs -R "stat /triple.bin" "$disk/ext2-triple.img" 2>/dev/null | grep -q TIND || { echo "no triple-indirect block" >&2; exit 1; }

# Partitioned disks. part NAME TABLE: the disk, its table read by sfdisk from standard input,
# and "N IMAGE" pairs: the images copied into partitions N.
part() {
    local name=$1 label=$2 sectors; shift 2
    sectors=$(cat)
    truncate -s 1600k "$disk/$name"
    printf 'label: %s\n%s\n' "$label" "$sectors" | sfdisk -q "$disk/$name"
    while [ $# -gt 0 ]; do
        local start
        read -r start _ < <(partition_sectors "$disk/$name" "$1")
        copy_into "$disk/$name" $((start * 512)) "$disk/$2"
        shift 2
    done
}
part mbr.img dos 1 ext2-1k.img <<<"start=64, size=512, type=L"
part gpt.img gpt 1 ext2-1k.img <<<"start=64, size=512, type=L"
# Two primaries and an extended partition of two logical ones.
part mbr-logical.img dos 1 ext2-1k.img 2 ext4-1k.img 5 ext4-inline.img 6 ext4-blockmap.img <<'TABLE'
start=64, size=520, type=L
start=600, size=520, type=L
start=1200, size=1900, type=E
start=1220, size=520, type=L
start=1760, size=520, type=L
TABLE
part gpt-two.img gpt 1 ext4-1k.img 2 ext2-1k.img <<'TABLE'
start=64, size=520, type=L
start=600, size=520, type=L
TABLE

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
    cp "$work/$name" "$disk/$name"
    debugfs -w -f - "$disk/$name" >/dev/null 2>&1 <<EOS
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

# The exports target's seeds: a script (its length in two bytes, then paths, an empty line and the
# operations) before the disk.
script() {
    printf '%b' "$1" >"$work/script"
    local n
    n=$(wc -c <"$work/script")
    printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))"
    cat "$work/script"
}
exports() { # exports SEED DISK SCRIPT
    { script "$3"; cat "$disk/$2"; } >"$out/exports/$1"
}
exports browse-ext4 ext4-1k.img '/hd0/p1\n/hd0/p1/dir/f1\n\nLD\x02LNOR\x10S\x05\x00\x00\x00\x01GRCCH'
exports browse-mbr mbr-logical.img '/hd0\n/hd0/p5/dir\n/hd0/p6/indirect.bin\n/hd0/p2/hashed/a-rather-long-name-for-an-entry-7\n\nHLNLD\x01NOR\x40S\x00\x01\x00\x00\x02R\x01GNOGCX\x01\x00\x01\x00'
exports browse-inline ext4-inline.img '/hd0/p1/dir/*1?\n/hd0/p1/link\n/hd0/p1/frag.bin\n\nLNLNOS\x00\x00\x00\x00\x02R\x02S\x00\x20\x00\x00\x00R\x03GW'
exports browse-htree htree-2level.img '/hd0/p1/hashed\n\nLD\x05OR\x01LD\xf0OGC'
exports browse-triple ext2-triple.img '/hd0/p1/triple.bin\n/hd0/p1\n\nOS\x00\x00\x00\x00\x02S\x00\x04\x00\x00\x01RGNLD\x00O'
exports browse-journal journal-v3.img '/hd0/p1/new\n/hd0/p1/new/copy\n\nLD\x02LNOR\x10S\x05\x00\x00\x00\x01GRCCH'
