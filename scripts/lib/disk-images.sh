# Sourced by the scripts that make disk images with the real tools (scripts/make-test-images.sh,
# scripts/make-sample-disk.sh, fuzz/make-seeds.sh, tests/cli/make-cli-images.sh): the steps they
# share.

# mke2fs, sfdisk and debugfs live in the system folders, which a user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"

# made_folder DIR: DIR, made if it is not there, as an absolute path.
made_folder() { mkdir -p "$1" && (cd "$1" && pwd); }

# random_file FILE BYTES: a file of random bytes (random, so that no block of it is a hole).
random_file() { head -c "$2" /dev/urandom >"$1"; }

# random_at FILE OFFSET LENGTH: random bytes at byte OFFSET of FILE, which grows as needed (with a
# hole before them).
random_at() {
    head -c "$3" /dev/urandom | dd of="$1" bs=4096 seek="$2" oflag=seek_bytes conv=notrunc status=none
}

# index_directories IMAGE: the large directories of a file system that has dir_index indexed
# (mke2fs -d writes them linear). e2fsck answers 1 or 2 when it changed the file system as asked.
index_directories() { e2fsck -fyD "$1" >/dev/null 2>&1 || [ $? -le 2 ]; }

# partition_sectors DISK NUMBER: "START SIZE" of partition NUMBER in sectors, as sfdisk reports it.
partition_sectors() {
    sfdisk -d "$1" | sed -nE "s|^$1$2 : start= *([0-9]+), size= *([0-9]+).*|\1 \2|p"
}

# copy_into DISK OFFSET IMAGE: IMAGE's bytes written into DISK from byte OFFSET on, its holes kept.
copy_into() { dd if="$3" of="$1" bs=1M seek="$2" oflag=seek_bytes conv=notrunc,sparse status=none; }

# inode_at IMAGE PATH: the byte offset of the inode of PATH in a file system of 1 KiB blocks, from
# the block and offset that debugfs' imap names.
inode_at() {
    debugfs -R "imap $2" "$1" 2>/dev/null |
        sed -nE 's/.*located at block ([0-9]+), offset (0x[0-9a-f]+).*/\1 \2/p' | { read -r b o; echo $((b * 1024 + o)); }
}
