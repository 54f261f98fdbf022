#!/usr/bin/env bash
# make-test-images.sh OUTDIR: builds the disk images that the disk-client tests read, with the real
# tools (mke2fs -d, e2fsck -D, sfdisk, debugfs), from a source tree made here too.
#
#   OUTDIR/tree/           the source tree every image holds (sparse files stay sparse)
#   OUTDIR/manifest.txt    one line per entry of the tree: type size mtime mode path
#   OUTDIR/data.txt        the pieces of data in the sparse files: path offset length
#   OUTDIR/disks/*.img     the disks (sparse files)
#   OUTDIR/layout.txt      one line per volume: disk table sector-size number offset size fs
#   OUTDIR/offsets.txt     byte offsets of structures in the small images, as debugfs reports them
#   OUTDIR/disks/journal-*.img  volumes whose journal needs recovery, each with its
#                          journal-*.replayed.img as e2fsprogs recovers it
#   OUTDIR/stamp           written last: the images are complete
#
# Everything is made again from nothing on every run; a build tree runs it once.
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/lib/disk-images.sh"
out="${1:?usage: make-test-images.sh OUTDIR}"
# One run at a time per OUTDIR: a second build of the same tree would empty it under the first.
mkdir -p "$(dirname "$out")"
exec 9>"$out.lock"
flock 9
rm -rf "$out"
mkdir -p "$out/disks"
tree="$out/tree"
mkdir -p "$tree"

# ---- The source tree -------------------------------------------------------------------------
: >"$tree/empty.txt"
mkdir -p "$tree/sizes"
# size-100 is too much for the 60 bytes of an inode's block area: with inline data, the rest is an
# attribute.
for n in 1 100 1023 1024 1025 4095 4096 4097 65537 300000 1000003; do random_file "$tree/sizes/size-$n" "$n"; done

# Sparse files: data at chosen places, holes between (also across 2 GiB and 4 GiB).
mkdir -p "$tree/sparse"
# put FILE OFFSET LENGTH: random bytes there; pieces under tree/ are listed in data.txt, so that a
# test knows that every byte outside them is a hole.
put() {
    random_at "$@"
    case "$1" in "$tree"/*) echo "${1#"$tree"/} $2 $3" >>"$out/data.txt" ;; esac
}
put "$tree/sparse/holes.bin" 0 10000
put "$tree/sparse/holes.bin" 700000 5000
put "$tree/sparse/holes.bin" 3000000 145728
huge="$tree/sparse/huge.bin"
put "$huge" 0 5000
put "$huge" $((1 << 20)) 70000
put "$huge" $((300 << 20)) 4096
put "$huge" $(((2 << 30) - 2048)) 4096
put "$huge" $(((4 << 30) - 4096)) 8192
put "$huge" $(((4 << 30) + (100 << 20))) 3000
truncate -s $(((5 << 30) + 123)) "$huge"
put "$huge" $(((5 << 30) + 123 - 10000)) 10000
truncate -s $((7 << 20)) "$tree/sparse/all-hole.bin"

# A directory of thousands of entries (hashed where the file system indexes directories), of
# lengths that differ from their neighbours', so that a listing that gave an entry another's
# inode shows.
mkdir -p "$tree/many"
for i in $(seq -w 0 2999); do printf 'entry %s\n%*s' "$i" $((10#$i % 97)) '' >"$tree/many/entry-$i.dat"; done

mkdir -p "$tree/names"
long=$(printf 'L%.0s' $(seq 1 251))
printf 'long\n' >"$tree/names/$long.txt"
printf 'unicode\n' >"$tree/names/données-ünïcödé-日本語.txt"
printf 'space\n' >"$tree/names/with space.txt"
for n in abc.log abd.log x.txt a.b.c; do printf '%s\n' "$n" >"$tree/names/$n"; done

mkdir -p "$tree/deep/a/b/c/d/e" "$tree/emptydir" "$tree/times"
printf 'leaf\n' >"$tree/deep/a/b/c/d/e/leaf.txt"
printf 'old\n' >"$tree/times/old.txt"
printf 'future\n' >"$tree/times/future.txt"
touch -d '2001-02-03 04:05:06 UTC' "$tree/times/old.txt"
touch -d '2037-05-06 07:08:09 UTC' "$tree/times/future.txt"
ln -s sizes/size-1 "$tree/link"

(cd "$tree" && find . -mindepth 1 -printf '%y\t%s\t%Ts\t%m\t%P\n' | sort -t $'\t' -k5) >"$out/manifest.txt"

# ---- File systems ----------------------------------------------------------------------------
# mkfs TYPE BLOCKSIZE FEATURES FILE SIZE_KIB [OFFSET_BYTES]: a file system holding the tree.
mkfs() {
    local type=$1 bs=$2 features=$3 file=$4 kib=$5 offset=${6:-}
    local args=(-q -F -t "$type" -b "$bs" -N 8192 -d "$tree")
    [ -n "$features" ] && args+=(-O "$features")
    [ -n "$offset" ] && args+=(-E "offset=$offset")
    mke2fs "${args[@]}" "$file" "${kib}k" >/dev/null
    if [ -z "$offset" ]; then index_directories "$file"; fi
}

layout="$out/layout.txt"
: >"$layout"
disks="$out/disks"

# Whole-disk file systems: no partition table, one volume p1.
mkfs ext2 1024 "" "$disks/ext2-1k.img" 32768
echo "ext2-1k.img none 512 1 0 $((32768 * 1024)) ext2" >>"$layout"
mkfs ext4 4096 "" "$disks/ext4-4k.img" 65536
echo "ext4-4k.img none 512 1 0 $((65536 * 1024)) ext4" >>"$layout"

# Partitioned disks: the file systems are made as images and copied into their partitions.
# place DISK PART_NUMBER FS_IMAGE FSKIND TABLE SECTOR: copies the image to the partition's start
# as sfdisk reports it.
place() {
    local disk=$1 number=$2 image=$3 kind=$4 table=$5 sector=$6
    local start size
    read -r start size < <(partition_sectors "$disk" "$number")
    copy_into "$disk" $((start * sector)) "$image"
    echo "$(basename "$disk") $table $sector $number $((start * sector)) $((size * sector)) $kind" >>"$layout"
}

work="$out/work"
mkdir -p "$work"
mkfs ext3 4096 "^dir_index" "$work/ext3-linear.img" 40960
mkfs ext4 1024 "^64bit" "$work/ext4-1k-32bit.img" 40960
mkfs ext4 4096 "^extent,^64bit" "$work/ext4-blockmap.img" 40960
mkfs ext4 4096 "inline_data" "$work/ext4-inline.img" 40960
mkfs ext4 1024 "meta_bg,^resize_inode" "$work/ext4-metabg.img" 40960

mbr="$disks/mbr.img"
truncate -s 160M "$mbr"
sfdisk -q "$mbr" <<'EOF'
label: dos
1MiB,40MiB,L
,,E
,40MiB,L
,40MiB,L
EOF
place "$mbr" 1 "$work/ext3-linear.img" ext3 mbr 512
place "$mbr" 5 "$work/ext4-1k-32bit.img" ext4 mbr 512
place "$mbr" 6 "$work/ext4-blockmap.img" ext4 mbr 512

gpt="$disks/gpt.img"
truncate -s 100M "$gpt"
sfdisk -q "$gpt" <<'EOF'
label: gpt
1MiB,40MiB,L
,40MiB,L
EOF
place "$gpt" 1 "$work/ext4-inline.img" ext4 gpt 512
place "$gpt" 2 "$work/ext4-metabg.img" ext4 gpt 512

# A GPT of 4096-byte sectors (sfdisk follows the image's 512; fdisk takes the size it is given).
gpt4k="$disks/gpt4k.img"
truncate -s 48M "$gpt4k"
printf 'g\nn\n1\n256\n+40M\nw\n' | fdisk -b 4096 "$gpt4k" >/dev/null 2>&1
read -r start sectors < <(fdisk -b 4096 -l "$gpt4k" | awk '$1 == "'"$gpt4k"'1" { print $2, $4 }')
mkfs ext4 4096 "" "$work/ext4-for-4k.img" 40960
copy_into "$gpt4k" $((start * 4096)) "$work/ext4-for-4k.img"
echo "gpt4k.img gpt 4096 1 $((start * 4096)) $((sectors * 4096)) ext4" >>"$layout"

# ---- Small images for corruption cases -----------------------------------------------------
# Small enough to copy and patch per case; the offsets of their structures come from debugfs.
small="$out/small"
mkdir -p "$small/dir"
for i in $(seq 1 40); do printf 'file %s\n' "$i" >"$small/dir/file-$i.txt"; done
# Fragmented: written in pieces with holes, so its extent tree needs an index level.
for i in 0 2 4 6 8 10 12 14; do put "$small/frag.bin" $((i * 8192)) 4096; done
random_file "$small/indirect.bin" 300000
mke2fs -q -F -t ext4 -b 1024 -N 128 -O ^resize_inode -d "$small" "$disks/small-ext4.img" 2048k
mke2fs -q -F -t ext2 -b 1024 -N 128 -d "$small" "$disks/small-ext2.img" 2048k
mke2fs -q -F -t ext2 -b 1024 -N 128 -r 0 -d "$small" "$disks/small-rev0.img" 2048k
mke2fs -q -F -t ext4 -b 65536 -N 128 -O ^has_journal -d "$small" "$disks/small-64k.img" 16M 2>/dev/null
# An unwritten (preallocated) extent over blocks that hold old data: it must read as zeros.
e4="$disks/small-ext4.img"
debugfs -w -R "write /dev/null unwritten.bin" "$e4" >/dev/null 2>&1
debugfs -w -R "fallocate /unwritten.bin 0 15" "$e4" >/dev/null 2>&1
debugfs -w -R "sif /unwritten.bin size 16384" "$e4" >/dev/null 2>&1
unwritten=$(debugfs -R "bmap /unwritten.bin 0" "$e4" 2>/dev/null | awk '{ print $1 }')
random_at "$e4" $((unwritten * 1024)) 16384

# Hashed directories under each hash: thousands of long names (two index levels at 1 KiB blocks),
# some not ASCII (signed and unsigned bytes hash differently).
hashed="$work/hashed"
mkdir -p "$hashed/big"
for i in $(seq -w 0 2999); do : >"$hashed/big/recording-2024-01-01-camera-front-door-$i.mp4"; done
for i in 1 2 3 4 5 6 7 8 9; do : >"$hashed/big/é-ü-$i-日本"; done
mke2fs -q -F -t ext4 -b 1024 -N 3100 -O ^has_journal -d "$hashed" "$work/hashed.img" 8M
for alg in legacy half_md4 tea; do
    cp --sparse=always "$work/hashed.img" "$disks/htree-$alg.img"
    tune2fs -E "hash_alg=$alg" "$disks/htree-$alg.img" >/dev/null
    index_directories "$disks/htree-$alg.img"
done

# Small partitioned disks, for corruption cases of the partition tables.
truncate -s 4M "$disks/small-mbr.img" "$disks/small-gpt.img"
sfdisk -q "$disks/small-mbr.img" <<'EOF'
label: dos
2048,2048,L
4096,4096,E
4200,1024,L
5400,1024,L
EOF
sfdisk -q "$disks/small-gpt.img" <<'EOF'
label: gpt
1MiB,1MiB,L
,1MiB,L
EOF

offsets="$out/offsets.txt"
: >"$offsets"
# inode_offset IMAGE NAME PATH: byte offset of the inode of PATH.
inode_offset() { echo "$2 $(inode_at "$1" "$3")" >>"$offsets"; }
# block_offset IMAGE NAME PATH N: byte offset of logical block N of PATH.
block_offset() {
    local block
    block=$(debugfs -R "bmap $3 $4" "$1" 2>/dev/null | awk '{ print $1 }')
    echo "$2 $((block * 1024))" >>"$offsets"
}
# tree_block IMAGE NAME PATH TAG: byte offset of the first mapping block that stat tags (ETB0, IND, DIND).
tree_block() {
    local block
    block=$(debugfs -R "stat $3" "$1" 2>/dev/null | tr ',' '\n' | sed -nE "s/.*\($4\):([0-9]+).*/\1/p" | head -1)
    echo "$2 $((block * 1024))" >>"$offsets"
}
e2="$disks/small-ext2.img"
inode_offset "$e4" ext4.inode.root /
inode_offset "$e4" ext4.inode.dir /dir
inode_offset "$e4" ext4.inode.frag /frag.bin
block_offset "$e4" ext4.block.dir /dir 0
block_offset "$e4" ext4.block.unwritten /unwritten.bin 0
tree_block "$e4" ext4.extent-node.frag /frag.bin ETB0
inode_offset "$e2" ext2.inode.indirect /indirect.bin
tree_block "$e2" ext2.ind.indirect /indirect.bin IND
tree_block "$e2" ext2.dind.indirect /indirect.bin DIND
block_offset "$e2" ext2.block.dir /dir 0

# ---- Damaged volumes read through the entry points ----------------------------------------
# Each damage is made by debugfs (sif, zap_block) or by a few bytes at offsets debugfs reports;
# what debugfs itself answers is kept beside them (damaged/*). Checksums are off so that only the
# planned damage is there.
damaged="$out/damaged"
mkdir -p "$damaged"
# le_get FILE OFFSET BYTES / le_put FILE OFFSET BYTES VALUE: a little-endian field.
le_get() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }
le_put() {
    local i bytes=""
    for ((i = 0; i < $3; i++)); do bytes+=$(printf '\\x%02x' $((($4 >> (8 * i)) & 255))); done
    printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
dfs() { debugfs -w -R "$2" "$1" >/dev/null 2>&1; }
# ls_names IMAGE DIR: the names debugfs lists, sorted, without "." and "..".
ls_names() { debugfs -R "ls -p $2" "$1" 2>/dev/null | awk -F/ 'NF > 5 && $6 != "" && $6 != "." && $6 != ".." { print $6 }' | sort; }

# An MBR disk: the damaged file system in p1, and p2 right behind it filled with 0xEE, which no
# read of p1 may return.
dtree="$work/damaged-tree"
mkdir -p "$dtree/listing"
for i in $(seq -w 1 60); do printf 'entry %s\n' "$i" >"$dtree/listing/entry-with-a-longer-name-$i"; done
printf 'x\n' >"$dtree/huge-size.bin"
printf 'x\n' >"$dtree/too-big.bin"
for i in 0 2 4; do random_at "$dtree/holes.bin" $((i * 1024)) 1024; done
random_file "$dtree/past-end.bin" 4096
random_file "$dtree/intact.bin" 3000
fsimg="$work/damaged-fs.img"
mke2fs -q -F -t ext4 -b 1024 -N 128 -O ^has_journal,^resize_inode,^metadata_csum -d "$dtree" "$fsimg" 1024k
ls_names "$fsimg" /listing >"$damaged/listing-undamaged.txt"
# The names in logical block 1 of /listing, which loses its first record below.
while read -r n; do echo "dirsearch /listing $n"; done <"$damaged/listing-undamaged.txt" >"$work/search.cmd"
debugfs -f "$work/search.cmd" "$fsimg" 2>/dev/null |
    awk '/^debugfs: dirsearch/ { name = $4 } /Entry found at logical block 1,/ { print name }' | sort >"$damaged/listing-block1.txt"
[ -s "$damaged/listing-block1.txt" ] || { echo "/listing has no block 1" >&2; exit 1; }
blocks=$(debugfs -R stats "$fsimg" 2>/dev/null | awk -F: '/^Block count/ { print $2 + 0 }')
dfs "$fsimg" "sif /huge-size.bin size 0x8000000000000400"
dfs "$fsimg" "sif /too-big.bin size 0x40000000001"  # one byte past 2^32 blocks of 1 KiB
dfs "$fsimg" "sif /holes.bin block[7] 0"  # the second of its three extents: no blocks
dfs "$fsimg" "sif /past-end.bin block[5] $((blocks - 2))"  # its one extent of 4 blocks starts 2 before the end
dfs "$fsimg" "sif /listing/entry-with-a-longer-name-05 extra_isize 0xfffc"
dfs "$fsimg" "zap_block -f /listing -o 4 -l 2 -p 0 1"  # record length 0 at the start of block 1
ls_names "$fsimg" / >"$damaged/root-names.txt"
debugfs -R "dump /holes.bin $damaged/holes.bin" "$fsimg" >/dev/null 2>&1
debugfs -R "dump /intact.bin $damaged/intact.bin" "$fsimg" >/dev/null 2>&1
dmbr="$disks/damaged-mbr.img"
truncate -s 4M "$dmbr"
printf 'label: dos\n2048,2048,L\n4096,2048,L\n' | sfdisk -q "$dmbr"
copy_into "$dmbr" $((2048 * 512)) "$fsimg"
head -c 1M /dev/zero | tr '\0' '\356' | dd of="$dmbr" bs=512 seek=4096 conv=notrunc status=none

# Inline data whose "system.data" value lies in the attribute table: its offset (counted from the
# first entry) moved into the entry itself, or onto the table's end marker.
itree="$work/inline-tree"
mkdir -p "$itree"
for n in good offset-entry offset-end; do random_file "$itree/inline-$n.txt" 100; done
dinline="$disks/damaged-inline.img"
mke2fs -q -F -t ext4 -b 1024 -N 64 -O ^has_journal,^resize_inode,^metadata_csum,inline_data -d "$itree" "$dinline" 512k
debugfs -R "dump /inline-good.txt $damaged/inline-good.txt" "$dinline" >/dev/null 2>&1
for target in entry:4 end:20; do
    at=$(inode_at "$dinline" "/inline-offset-${target%%:*}.txt")
    entry=$((at + 128 + $(le_get "$dinline" $((at + 128)) 2) + 4))  # past the extra fields and the magic
    [ "$(dd if="$dinline" bs=1 skip=$((entry + 16)) count=4 status=none)" = data ] || { echo "no system.data at $entry" >&2; exit 1; }
    le_put "$dinline" $((entry + 2)) 2 "${target##*:}"
done

# A hashed directory with a stale index (each root entry leads to the next one's interior node)
# and one interior node of no entries: every name must still open.
dhtree="$disks/damaged-htree.img"
cp --sparse=always "$disks/htree-half_md4.img" "$dhtree"
tune2fs -O ^metadata_csum "$dhtree" >/dev/null
root=$(($(debugfs -R "bmap /big 0" "$dhtree" 2>/dev/null) * 1024))
count=$(le_get "$dhtree" $((root + 0x22)) 2)
firsts=()
for ((i = 0; i < count; i++)); do firsts+=("$(le_get "$dhtree" $((root + 0x24 + 8 * i)) 4)"); done
for ((i = 0; i < count; i++)); do le_put "$dhtree" $((root + 0x24 + 8 * i)) 4 "${firsts[$(((i + 1) % count))]}"; done
interior=$(($(debugfs -R "bmap /big ${firsts[0]}" "$dhtree" 2>/dev/null) * 1024))
le_put "$dhtree" $((interior + 0x0A)) 2 0
ls_names "$dhtree" /big >"$damaged/htree-names.txt"

# ---- Journals that need recovery, metadata checksums, bigalloc ---------------------------------
# A volume whose recorder lost power: the base image, the state its lost transactions lead to
# (new recordings in a new folder, one file removed), and dirty copies of the base whose journals
# hold those transactions, written with debugfs (journal_open/journal_write/journal_close) and
# edited by journal-tool.py where debugfs has no command. Each dirty image D comes with
# D.replayed.img, the copy that e2fsprogs' own journal_run recovered: the oracle of the tests.
jtool="$(dirname "$0")/journal-tool.py"
jwork="$work/journal"
mkdir -p "$jwork/tree/dir"
for i in $(seq 1 12); do printf 'journal file %s\n' "$i" >"$jwork/tree/dir/file-$i.txt"; done
random_file "$jwork/tree/old.bin" 70000
random_file "$jwork/rec1.bin" 50000
# A block that starts with the journal's magic number is stored escaped in the journal.
printf '\xc0\x3b\x39\x98' >"$jwork/rec2.bin"
head -c 2996 /dev/urandom >>"$jwork/rec2.bin"
random_file "$jwork/garbage.bin" 1024
# journal_base NAME FEATURES [TYPE [GEOMETRY SIZE]]: the base image and its future state,
# NAME.next.img in the work folder. GEOMETRY (mke2fs options) and SIZE default to 1 KiB blocks, a
# 1 MiB journal and 8 MiB.
journal_base() {
    mke2fs -q -F -t "${3:-ext4}" ${4:--b 1024 -J size=1} -N 256 ${2:+-O "$2"} -d "$jwork/tree" "$jwork/$1.img" "${5:-8M}" >/dev/null
    cp "$jwork/$1.img" "$jwork/$1.next.img"
    debugfs -w -f - "$jwork/$1.next.img" >/dev/null 2>&1 <<EOS
mkdir rec
write $jwork/rec1.bin rec/rec1.bin
write $jwork/rec2.bin rec/rec2.bin
rm dir/file-7.txt
EOS
}
# dirty BASE OUT OPEN_ARGS: OUT is BASE with the changes in committed transactions and an
# uncommitted last one: the first half of the changes; garbage over a block of dir/file-3.txt,
# revoked by the next transaction; a revoke of a block that the next transaction writes again (a
# revoke holds only for earlier writes); the rest of the changes; garbage over dir/file-4.txt, not
# committed.
dirty() {
    local base="$jwork/$1.img" out=$2 open=$3
    local blocks half first rest victim lost
    blocks=$("$jtool" changed "$base" "$jwork/$1.next.img")
    IFS=, read -ra list <<<"$blocks"
    half=$(( ${#list[@]} / 2 ))
    first=$(IFS=,; echo "${list[*]:0:$half}")
    rest=$(IFS=,; echo "${list[*]:$half}")
    "$jtool" extract "$jwork/$1.next.img" "$first" "$jwork/first.bin"
    "$jtool" extract "$jwork/$1.next.img" "$rest" "$jwork/rest.bin"
    victim=$(debugfs -R "bmap /dir/file-3.txt 0" "$base" 2>/dev/null)
    lost=$(debugfs -R "bmap /dir/file-4.txt 0" "$base" 2>/dev/null)
    cp --sparse=always "$base" "$out"
    debugfs -w -f - "$out" >/dev/null 2>&1 <<EOS
jo $open
jw -b $first $jwork/first.bin
jw -b $victim $jwork/garbage.bin
jw -r $victim
jw -r ${list[$half]}
jw -b $rest $jwork/rest.bin
jw -b $lost -c $jwork/garbage.bin
jc
EOS
}
# replayed IMG [fsck]: the oracle copy beside it, recovered by debugfs' journal_run or by e2fsck
# (debugfs does not recover a journal that has the fast-commit feature).
replayed() {
    cp --sparse=always "$1" "${1%.img}.replayed.img"
    if [ "${2:-}" = fsck ]; then
        e2fsck -fy "${1%.img}.replayed.img" >/dev/null 2>&1 || [ $? -le 2 ]
    else
        debugfs -w -R "journal_run" "${1%.img}.replayed.img" >/dev/null 2>&1
    fi
}
journal_base j64 ""
journal_base j32 "^64bit"
journal_base jfc "fast_commit"
journal_base j3 "" ext3  # the journal's own inode mapped by blocks, not extents
# 4 KiB blocks of 128-byte inodes: the journal's inode shares its inode-table block with the root
# and the new folder, so that what was read to find the journal is rewritten by its replay.
journal_base j4k "" ext4 "-b 4096 -I 128 -J size=4" 16M
cp --sparse=always "$jwork/j64.img" "$disks/journal-base.img"
cp --sparse=always "$jwork/j32.img" "$disks/journal-base-32bit.img"
cp --sparse=always "$jwork/jfc.img" "$disks/journal-base-fc.img"
cp --sparse=always "$jwork/j3.img" "$disks/journal-base-ext3.img"
cp --sparse=always "$jwork/j4k.img" "$disks/journal-base-4k.img"
dirty j64 "$disks/journal-v3.img" "-c -v 3"
dirty j64 "$disks/journal-v2.img" "-c -v 2"
dirty j64 "$disks/journal-plain.img" ""
dirty j32 "$disks/journal-32bit-v2.img" "-c -v 2"
dirty j32 "$disks/journal-32bit-plain.img" ""
dirty j3 "$disks/journal-ext3.img" ""
dirty j4k "$disks/journal-4k.img" "-c -v 3"
cp --sparse=always "$disks/journal-32bit-plain.img" "$disks/journal-v1.img"
"$jtool" to-v1 "$disks/journal-v1.img"
cp --sparse=always "$disks/journal-v3.img" "$disks/journal-torn.img"
"$jtool" flip-commit "$disks/journal-torn.img" 5
cp --sparse=always "$disks/journal-v3.img" "$disks/journal-wrap.img"
"$jtool" rotate "$disks/journal-wrap.img" 1015
dirty jfc "$disks/journal-fast-commit.img" "-c -v 3"
"$jtool" fast-commit "$disks/journal-fast-commit.img"
for d in v3 v2 plain 32bit-v2 32bit-plain ext3 4k v1 torn wrap; do replayed "$disks/journal-$d.img"; done
replayed "$disks/journal-fast-commit.img" fsck
# Damaged beyond a torn commit: a data block of the first transaction fails its checksum, so the
# volume is read as it stands (its oracle is the base image).
cp --sparse=always "$disks/journal-v3.img" "$disks/journal-damaged.img"
"$jtool" flip-data "$disks/journal-damaged.img" 1
# A journal on another device that needs recovery.
cp --sparse=always "$jwork/j64.img" "$disks/journal-external.img"
debugfs -w -f - "$disks/journal-external.img" >/dev/null 2>&1 <<EOS
ssv journal_inum 0
ssv journal_uuid random
feature needs_recovery
EOS

# Metadata checksums: one small volume of each kind, damaged by tests at the offsets below.
csum="$jwork/csum"
mkdir -p "$csum/dir" "$csum/hashed"
for i in $(seq 1 60); do printf 'checksum file %s\n' "$i" >"$csum/dir/file-$i.txt"; done
for i in $(seq 1 150); do : >"$csum/hashed/a-long-name-for-a-hashed-directory-entry-$i"; done
for i in 0 2 4 6 8 10 12 14; do put "$csum/frag.bin" $((i * 8192)) 1024; done
mke2fs -q -F -t ext4 -b 1024 -N 256 -g 2048 -O ^has_journal -d "$csum" "$disks/csum.img" 8M >/dev/null
index_directories "$disks/csum.img"
mke2fs -q -F -t ext4 -b 1024 -N 256 -g 2048 -O ^has_journal,^metadata_csum,uninit_bg -d "$csum" "$disks/gdt-csum.img" 8M >/dev/null
c="$disks/csum.img"
inode_offset "$c" csum.inode.file-1 /dir/file-1.txt
block_offset "$c" csum.block.dir-leaf /dir 1
block_offset "$c" csum.block.hashed-root /hashed 0
block_offset "$c" csum.block.hashed-leaf /hashed 1
tree_block "$c" csum.extent-node.frag /frag.bin ETB0
# A file whose inode lies in group 1 (inodes 65 to 128), for the damaged descriptor of that group.
for i in $(seq 1 60); do
    ino=$(debugfs -R "stat /dir/file-$i.txt" "$c" 2>/dev/null | sed -nE 's/^Inode: ([0-9]+).*/\1/p')
    if [ "$ino" -gt 64 ] && [ "$ino" -le 128 ]; then echo "csum.group-1-file $i" >>"$offsets"; break; fi
done

# bigalloc: blocks allocated in clusters of 16 (mke2fs -C), with 4 KiB and with 1 KiB blocks.
mke2fs -q -F -t ext4 -b 4096 -O bigalloc -C 65536 -N 128 -d "$small" "$disks/bigalloc-4k.img" 64M >/dev/null 2>&1
mke2fs -q -F -t ext4 -b 1024 -O bigalloc -C 16384 -N 128 -d "$small" "$disks/bigalloc-1k.img" 32M >/dev/null 2>&1

rm -rf "$work"
date >"$out/stamp"
