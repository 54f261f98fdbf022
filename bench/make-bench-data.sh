#!/usr/bin/env bash
# make-bench-data.sh DIR SIZE_MIB FILE_COUNT: the data set every benchmark program reads.
#   DIR/tree/big.bin      SIZE_MIB of random bytes (random, so that no block of it is a hole)
#   DIR/tree/many/        FILE_COUNT empty files f00000, f00001, ...
#   DIR/tree/deep/d2/d3/d4/d5/huge/
#                         ten times FILE_COUNT empty files f000000, f000001, ..., seven names deep,
#                         the one in the middle holding a few bytes
#   DIR/tree/deep/d2/d3/d4/d5/few/
#                         ten files f000000 ... f000009 beside the large folder, f000005 holding
#                         the same bytes: the same open in a small folder
#   DIR/nvr.img           an ext4 image (4 KiB blocks, no partition table) made from DIR/tree, its
#                         folders indexed by name hash as the kernel writes them
#   DIR/extents.txt       where big.bin lies in nvr.img: "byte offset, byte length" per run, in
#                         file order, so that a reader can fetch the same bytes with positional reads
#   DIR/layout.txt        what a raw walk of the two folders reads in nvr.img, one fact a line:
#                         "block_size N", "inode_size N", "inodes_per_group N", "inode_table BLOCK"
#                         for each group in order, "run FOLDER OFFSET LENGTH" for the runs of each
#                         folder's blocks in order (FOLDER as inside the volume: many, deep/.../huge)
# Nothing is made again when DIR already holds a data set of these sizes.
set -euo pipefail
export PATH="$PATH:/sbin:/usr/sbin"

dir="$1" size_mib="$2" count="$3"
huge_count=$((count * 10))
huge_dir=deep/d2/d3/d4/d5/huge
few_dir=deep/d2/d3/d4/d5/few
stamp="$dir/made-with"
wanted="size_mib=$size_mib files=$count huge=$huge_count few=10"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$dir/layout.txt" ]; then
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/tree/many" "$dir/tree/$huge_dir" "$dir/tree/$few_dir"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$dir/tree/big.bin"
(cd "$dir/tree/many" && seq -f 'f%05g' 0 $((count - 1)) | xargs touch)
(cd "$dir/tree/$huge_dir" && seq -f 'f%06g' 0 $((huge_count - 1)) | xargs touch)
printf 'the file in the middle\n' >"$dir/tree/$huge_dir/$(printf 'f%06d' $((huge_count / 2)))"
(cd "$dir/tree/$few_dir" && seq -f 'f%06g' 0 9 | xargs touch)
printf 'the file in the middle\n' >"$dir/tree/$few_dir/f000005"

# Room for the file, its extent tree, the directories, the journal and the group metadata.
image_mib=$((size_mib + size_mib / 10 + 96 + huge_count / 8000))
inodes=$((count + huge_count + 256))
# mke2fs adds a folder's entries one by one without an index, which takes minutes for the large
# folder: where a loop mount works, the kernel writes that one (in seconds, indexed, as on a
# recorder), and mke2fs the rest.
if [ "$huge_count" -gt 20000 ] && [ "$(id -u)" = 0 ]; then
  mv "$dir/tree/deep" "$dir/deep"
  mke2fs -q -F -t ext4 -b 4096 -N "$inodes" -L qvbench -d "$dir/tree" "$dir/nvr.img" "${image_mib}M" >/dev/null
  mkdir -p "$dir/mnt"
  if mount -o loop "$dir/nvr.img" "$dir/mnt" 2>/dev/null; then
    copied=0
    cp -a "$dir/deep" "$dir/mnt/" || copied=$?
    umount "$dir/mnt"
    mv "$dir/deep" "$dir/tree/deep"
    [ "$copied" = 0 ] || { echo "make-bench-data.sh: cannot copy the large folder into the image" >&2; exit 1; }
  else
    echo "make-bench-data.sh: no loop mount here; mke2fs writes the large folder (slow)" >&2
    mv "$dir/deep" "$dir/tree/deep"
    mke2fs -q -F -t ext4 -b 4096 -N "$inodes" -L qvbench -d "$dir/tree" "$dir/nvr.img" "${image_mib}M" >/dev/null
  fi
  rmdir "$dir/mnt"
else
  mke2fs -q -F -t ext4 -b 4096 -N "$inodes" -L qvbench -d "$dir/tree" "$dir/nvr.img" "${image_mib}M" >/dev/null
fi
# Index every folder by name hash, as the kernel does for folders that outgrow one block.
e2fsck -fyD "$dir/nvr.img" >/dev/null 2>&1 || [ $? -le 1 ]

# runs_of PATH BYTES: where PATH lies in nvr.img, as "byte offset, byte length" per run in file
# order, the last run cut to BYTES (0: whole blocks). debugfs lists the extent tree; its leaves are
# the lines with a logical and a physical range ("0 - 31937  830 - 32767  31938"). Leaves that
# continue each other become one run.
runs_of() {
  debugfs -R "ex $1" "$dir/nvr.img" 2>/dev/null |
    awk -v bs=4096 -v size="$2" -v path="$1" '
      {
        line = $0; gsub(/ *- */, "-", line); n = split(line, f, " ")
        ranges = 0
        for (i = 1; i <= n; i++) if (f[i] ~ /^[0-9]+-[0-9]+$/) r[++ranges] = f[i]
        if (ranges != 2) next
        split(r[1], logical, "-"); split(r[2], physical, "-")
        if (logical[1] != next_logical + 0) { print path " has a hole at block " next_logical > "/dev/stderr"; exit 1 }
        count = logical[2] - logical[1] + 1; next_logical = logical[2] + 1
        if (runs > 0 && physical[1] == start[runs] + length_of[runs]) { length_of[runs] += count; next }
        start[++runs] = physical[1]; length_of[runs] = count
      }
      END {
        if (runs == 0) { print "debugfs lists no extents of " path > "/dev/stderr"; exit 1 }
        left = size
        for (i = 1; i <= runs; i++) {
          bytes = length_of[i] * bs; if (size > 0 && bytes > left) bytes = left
          printf "%d %d\n", start[i] * bs, bytes; left -= bytes
        }
        if (size > 0 && left > 0) { print "the extents of " path " do not cover it" > "/dev/stderr"; exit 1 }
      }'
}
runs_of /big.bin "$((size_mib * 1024 * 1024))" >"$dir/extents.txt"

{
  debugfs -R stats "$dir/nvr.img" 2>/dev/null |
    awk '/^Block size:/ { print "block_size", $3 }
         /^Inode size:/ { print "inode_size", $3 }
         /^Inodes per group:/ { print "inodes_per_group", $4 }
         match($0, /inode table at [0-9]+/) { print "inode_table", substr($0, RSTART + 15, RLENGTH - 15) }'
  for folder in many "$huge_dir"; do runs_of "/$folder" 0 | sed "s|^|run $folder |"; done
} >"$dir/layout.txt"

echo "$wanted" >"$stamp"
