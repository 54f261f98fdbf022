#!/usr/bin/env bash
# mount_test.sh QUELVAR TEST_IMAGES: quelvar mount end to end through the kernel's FUSE device.
# The test images are mounted and read with ordinary tools (find, stat, cmp, sha256sum, dd), and
# compared with the source tree they were made from.
set -euo pipefail
export LC_ALL=C

quelvar="$(realpath "$1")"
images="$(realpath "$2")"
tree="$images/tree"
work="$(mktemp -d /tmp/quelvar-mount-test.XXXXXX)"
chmod 755 "$work"  # other users reach the mounts in it
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Every mount of this run is ended and its folder removed, whatever happened.
cleanup() {
    for m in "$work"/mnt-*; do
        mountpoint -q "$m" 2>/dev/null && fusermount3 -u "$m" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -c /dev/fuse ]; then
    echo "FAILED: the mount tests need the FUSE device /dev/fuse, which this machine does not have" \
        "(load the fuse module, or give the container /dev/fuse)" >&2
    exit 1
fi

disks=(ext2-1k.img ext4-4k.img mbr.img gpt.img gpt4k.img)
QZDISKCLIENT_DISKS=""
for d in "${disks[@]}"; do QZDISKCLIENT_DISKS+="${QZDISKCLIENT_DISKS:+:}$images/disks/$d"; done
export QZDISKCLIENT_DISKS

# The process that serves the mount at $1 (its command line names the mount point).
server_of() { pgrep -f -x -- "$quelvar mount .* $1" || true; }

wait_for_mount() {
    for _ in $(seq 200); do mountpoint -q "$1" && return 0; sleep 0.05; done
    fail "no mount on $1"
}

# mount_at NAME SOURCE [OPTIONS...]: mounts SOURCE in the background on $work/mnt-NAME.
mount_at() {
    local m="$work/mnt-$1"
    mkdir -p "$m"
    "$quelvar" mount "${@:3}" "$2" "$m" || { fail "quelvar mount $2 failed"; return 1; }
    mountpoint -q "$m" || { fail "$2: no mount on $m after quelvar mount returned"; return 1; }
}

# unmount_and_check NAME: quelvar umount, then no mount and no serving process are left.
unmount_and_check() {
    local m="$work/mnt-$1" pid
    pid="$(server_of "$m")"
    [ -n "$pid" ] || fail "$1: no serving process found"
    "$quelvar" umount "$m" || fail "$1: quelvar umount failed"
    mountpoint -q "$m" && fail "$1: still mounted after quelvar umount"
    for _ in $(seq 100); do
        [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null && break
        sleep 0.05
    done
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid")" != Z ] &&
        fail "$1: the serving process $pid is still there after the unmount"
    return 0
}

# The tree as find sees it: type, size (files only: a folder's size is the file system's own),
# modification time, permissions and path; lost+found belongs to the file system, not the tree.
describe() {
    (cd "$1" && find . -mindepth 1 -path ./lost+found -prune -o \
        -printf '%y\t%s\t%Ts\t%m\t%P\n' | awk -F'\t' -v OFS='\t' '$1 == "d" { $2 = "-" } { print }' |
        sort -t $'\t' -k5)
}
describe "$tree" >"$work/tree.txt"
(cd "$tree" && find . -type f ! -path ./sparse/huge.bin -print0 | sort -z | xargs -0 sha256sum) >"$work/tree.sha256"

# The bytes of FILE from OFFSET, LENGTH of them, through dd skip= as a player's seek would.
bytes_at() { dd if="$1" bs=65536 skip="$2" count="$3" iflag=skip_bytes,count_bytes status=none | sha256sum; }

# check_volume DIR NAME: the mounted volume at DIR holds the tree.
check_volume() {
    local dir="$1" name="${2//\//-}"
    describe "$dir" >"$work/$name.txt"
    cmp -s "$work/tree.txt" "$work/$name.txt" ||
        fail "$name: the listing differs from the tree: $(diff "$work/tree.txt" "$work/$name.txt" | head -5)"
    (cd "$dir" && sha256sum --quiet -c "$work/tree.sha256") >"$work/$name.sums" 2>&1 ||
        fail "$name: files differ from the tree: $(head -3 "$work/$name.sums")"
    # The pieces of data in the sparse files, and holes on either side of each.
    while read -r path offset length; do
        for at in "$offset" $((offset + length - 1)) $((offset > 4096 ? offset - 4096 : 0)); do
            [ "$(bytes_at "$dir/$path" "$at" 8192)" = "$(bytes_at "$tree/$path" "$at" 8192)" ] ||
                fail "$name: $path differs at byte $at"
        done
    done <"$images/data.txt"
}

# ---- Every volume of every disk, through one mount of the recorder's root --------------------
# In the foreground, started with job control so that it gets Ctrl-C's signal as it would from a
# terminal (a plain background job ignores it).
root="$work/mnt-root"
mkdir -p "$root"
set -m
"$quelvar" mount -f QZNVR:// "$root" </dev/null 2>"$work/root.err" &
root_pid=$!
set +m
wait_for_mount "$root"
expected="$(for i in "${!disks[@]}"; do echo "hd$i"; done)"
[ "$(ls "$root")" = "$expected" ] || fail "the root lists $(ls "$root" | tr '\n' ' ') instead of the disks"
volumes=()
while read -r disk _ _ number _; do
    for i in "${!disks[@]}"; do [ "${disks[$i]}" = "$disk" ] && volumes+=("hd$i/p$number"); done
done <"$images/layout.txt"
[ "$(cd "$root" && ls -d hd*/p* | sort)" = "$(printf '%s\n' "${volumes[@]}" | sort)" ] ||
    fail "the disks show the volumes $(cd "$root" && ls -d hd*/p* | tr '\n' ' ')"
for v in "${volumes[@]}"; do check_volume "$root/$v" "$v"; done

# ---- One volume: seeks, parallel readers, errors --------------------------------------------
mount_at vol QZNVR://hd1/p1
vol="$work/mnt-vol"
check_volume "$vol" hd1-p1

# Reads at random offsets across the 4 GiB mark of the 5 GiB file, and in a small file.
RANDOM=14
size=$(stat -c %s "$tree/sparse/huge.bin")
for _ in $(seq 40); do
    at=$(((RANDOM << 30 | RANDOM << 15 | RANDOM) % size))
    [ "$(bytes_at "$vol/sparse/huge.bin" "$at" 100000)" = "$(bytes_at "$tree/sparse/huge.bin" "$at" 100000)" ] ||
        fail "sparse/huge.bin differs at byte $at"
    at=$((RANDOM * 31 % 1000003))
    [ "$(bytes_at "$vol/sizes/size-1000003" "$at" 5000)" = "$(bytes_at "$tree/sizes/size-1000003" "$at" 5000)" ] ||
        fail "sizes/size-1000003 differs at byte $at"
done
[ "$(stat -c %s "$vol/sparse/huge.bin")" = "$size" ] || fail "sparse/huge.bin has the wrong size"
# A read from the last bytes past the end stops at the end.
[ "$(dd if="$vol/sparse/huge.bin" bs=1000 skip=$((size - 100)) iflag=skip_bytes status=none | wc -c)" = 100 ] ||
    fail "a read over the end of sparse/huge.bin does not stop at the end"

# Four processes, each reading its own file, at once.
readers=(sizes/size-1000003 sparse/holes.bin sparse/all-hole.bin sizes/size-300000)
pids=()
for f in "${readers[@]}"; do
    (for _ in 1 2 3; do cmp "$vol/$f" "$tree/$f" || exit 1; done) &
    pids+=($!)
done
for i in "${!pids[@]}"; do wait "${pids[$i]}" || fail "parallel reader of ${readers[$i]} saw other bytes"; done
# ... and four readers of regions of the same large file (one handle per open file).
pids=()
for i in 0 1 2 3; do
    at=$(((i << 30) + 12345))
    ( [ "$(bytes_at "$vol/sparse/huge.bin" "$at" 3000000)" = "$(bytes_at "$tree/sparse/huge.bin" "$at" 3000000)" ] ) &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a parallel reader of sparse/huge.bin saw other bytes"; done

# Every change is refused as a read-only file system.
expect_erofs() {
    local what="$1"
    shift
    if "$@" 2>"$work/erofs.err"; then
        fail "$what succeeded on the mount"
    elif ! grep -q "Read-only file system" "$work/erofs.err"; then
        fail "$what: $(cat "$work/erofs.err") (not EROFS)"
    fi
}
expect_erofs "writing a file" sh -c "echo x >>'$vol/sizes/size-1'"
expect_erofs "creating a file" sh -c "echo x >'$vol/new.txt'"
expect_erofs "truncating a file" truncate -s 0 "$vol/sizes/size-1"
expect_erofs "mkdir" mkdir "$vol/newdir"
expect_erofs "rm" rm -f "$vol/sizes/size-1"
expect_erofs "rmdir" rmdir "$vol/emptydir"
expect_erofs "mv" mv "$vol/times/old.txt" "$vol/times/new.txt"
expect_erofs "chmod" chmod 600 "$vol/empty.txt"
expect_erofs "touch" touch "$vol/empty.txt"
expect_erofs "ln -s" ln -s x "$vol/newlink"
cmp -s "$vol/sizes/size-1" "$tree/sizes/size-1" || fail "sizes/size-1 changed"

# Errors as the tools know them.
expect_error() {
    local what="$1" text="$2"
    shift 2
    if "$@" >/dev/null 2>"$work/error.err"; then
        fail "$what succeeded"
    elif ! grep -q "$text" "$work/error.err"; then
        fail "$what: $(cat "$work/error.err") (wanted \"$text\")"
    fi
}
expect_error "stat of a missing name" "No such file or directory" stat "$vol/sizes/size-2"
expect_error "stat of a missing name in the large folder" "No such file or directory" stat "$vol/many/entry-9999.dat"
expect_error "a name under a file" "Not a directory" stat "$vol/empty.txt/x"
expect_error "cat of a folder" "Is a directory" cat "$vol/sizes"
[ -z "$(ls -A "$vol/emptydir")" ] || fail "emptydir is not empty"
# Names looked up alone in the large folder, each before any listing of it.
for n in entry-0000.dat entry-1500.dat entry-2999.dat; do
    cmp -s "$vol/many/$n" "$tree/many/$n" || fail "many/$n differs"
done
df_line="$(df -B1 --output=fstype,size "$vol" | tail -1)"
[ "$(awk '{ print $2 }' <<<"$df_line")" = $((65536 * 1024)) ] || fail "df shows $df_line, not the volume's size"
# Only the mounting user reads a mount, unless --allow-other lets others in as the disk's
# permissions say.
runuser -u nobody -- cat "$vol/names/x.txt" >/dev/null 2>&1 && fail "another user read the mount"
# A mount in use stays until its last file is closed.
exec 8<"$vol/names/x.txt"
"$quelvar" umount "$vol" 2>/dev/null && fail "umount succeeded with a file open"
mountpoint -q "$vol" || fail "a failed umount left no mount"
exec 8<&-
unmount_and_check vol
mount_at shared QZNVR://hd1/p1 --allow-other
runuser -u nobody -- cat "$work/mnt-shared/sizes/size-4097" | cmp -s - "$tree/sizes/size-4097" ||
    fail "--allow-other: another user cannot read a file of mode 644"
runuser -u nobody -- ls "$work/mnt-shared/lost+found" >/dev/null 2>&1 &&
    fail "--allow-other: another user listed lost+found (mode 700)"
unmount_and_check shared
"$quelvar" umount "$vol" 2>"$work/umount.err" && fail "a second umount succeeded"
grep -q "not a quelvar mount" "$work/umount.err" || fail "a second umount said: $(cat "$work/umount.err")"

# ---- A folder inside a volume as the mount's root, ended with fusermount3 --------------------
mount_at deep QZNVR://hd3/p2/deep/a
[ "$(cat "$work/mnt-deep/b/c/d/e/leaf.txt")" = leaf ] || fail "deep/a: leaf.txt not found below the mount's root"
pid="$(server_of "$work/mnt-deep")"
fusermount3 -u "$work/mnt-deep" || fail "fusermount3 -u failed"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid")" != Z ] && fail "fusermount3 -u left the server $pid"

# ---- The root mount in the foreground, ended by Ctrl-C ---------------------------------------
kill -INT "$root_pid"
status=0
wait "$root_pid" || status=$?
[ "$status" = 0 ] || fail "the foreground mount ended with status $status after Ctrl-C"
mountpoint -q "$root" && fail "Ctrl-C left the root mounted"
grep -q "quelvar mount: QZNVR:// on $root" "$work/root.err" || fail "the foreground mount said: $(cat "$work/root.err")"

# ---- Mounts that cannot be made ------------------------------------------------------------
mkdir -p "$work/mnt-none"
expect_mount_error() {
    local text="$1"
    shift
    if "$@" 2>"$work/mount.err"; then
        fail "quelvar mount ${*: -2} succeeded"
        "$quelvar" umount "$work/mnt-none"
    elif ! grep -q "$text" "$work/mount.err"; then
        fail "quelvar mount ${*: -2}: $(cat "$work/mount.err") (wanted \"$text\")"
    fi
}
expect_mount_error "hd1 has no volume p9" "$quelvar" mount QZNVR://hd1/p9 "$work/mnt-none"
expect_mount_error "there is no disk hd9" "$quelvar" mount QZNVR://hd9 "$work/mnt-none"
expect_mount_error "not found" "$quelvar" mount QZNVR://hd1/p1/missing "$work/mnt-none"
expect_mount_error "not a directory" "$quelvar" mount QZNVR://hd1/p1/empty.txt "$work/mnt-none"
expect_mount_error "must be a recorder path" "$quelvar" mount /tmp "$work/mnt-none"
expect_mount_error "$work/mnt-missing" "$quelvar" mount QZNVR://hd1/p1 "$work/mnt-missing"
# A machine without the FUSE device: /dev without it, in a mount namespace of its own.
expect_mount_error "/dev/fuse" unshare -m sh -c "mount -t tmpfs none /dev && exec '$quelvar' mount QZNVR://hd1/p1 '$work/mnt-none'"

# ---- A disk that goes away -------------------------------------------------------------------
cp --sparse=always "$images/disks/gpt.img" "$work/going.img"
going="$work/mnt-going"
mkdir -p "$going"
QZDISKCLIENT_DISKS="$work/going.img" "$quelvar" mount -f QZNVR://hd0/p1 "$going" </dev/null 2>"$work/going.err" &
wait_for_mount "$going"
cmp -s "$going/sizes/size-1025" "$tree/sizes/size-1025" || fail "going: sizes/size-1025 differs"
exec 7<"$going/sizes/size-1000003"  # held open while the disk goes
truncate -s 0 "$work/going.img"
expect_error "reading a file of a truncated disk" "Input/output error" cat "$going/sizes/size-300000"
expect_error "reading an open file of a truncated disk" "Input/output error" sh -c 'cat <&7' 
expect_error "listing a folder of a truncated disk" "Input/output error" ls "$going/deep"
rm -f "$work/going.img"
expect_error "a lookup on a removed disk" "Input/output error" stat "$going/names/x.txt"
exec 7<&-
grep -q "quelvar mount: QZNVR://hd0/p1/sizes/size-1000003: read failed at byte 0: " "$work/going.err" ||
    fail "the failed read was not reported with its reason: $(cat "$work/going.err")"
grep -q "quelvar mount: QZNVR://hd0/p1/names: cannot read: .*going.img" "$work/going.err" ||
    fail "the failed lookup was not reported with its reason: $(cat "$work/going.err")"
unmount_and_check going

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all mount checks passed"
