#!/usr/bin/env bash
# demo.sh BUILD_DIR: the main job of quelvar on a sample recorder disk. Makes the disk image,
# points the disk-client at it, lists the disks, lists a channel and exports one recording into
# a local folder, verified.
set -euo pipefail
cd "$(dirname "$0")/.."

build="$(cd "${1:-build/native}" && pwd)"
quelvar="$build/bin/quelvar"
work="$build/demo"
[ -x "$quelvar" ] || { echo "demo: $quelvar is missing: build first (make demo does)" >&2; exit 1; }

echo "== Making a sample recorder disk (GPT, two ext4 volumes, four channels)"
image="$(scripts/make-sample-disk.sh "$work")"
export QZDISKCLIENT_DISKS="$image"
echo "QZDISKCLIENT_DISKS=$QZDISKCLIENT_DISKS"
echo

run() {
    echo "\$ quelvar $*"
    "$quelvar" "$@"
    echo
}

run disks
run ls -l QZNVR://hd0/p1/ch01
rm -rf "$work/export"
recording="$("$quelvar" ls 'QZNVR://hd0/p1/ch01/*.264' | head -n 1)"
run cp --av --verify --sha256 "QZNVR://hd0/p1/ch01/$recording" "$work/export/"
run ls -l "$work/export"
cmp "$work/content/p1/ch01/$recording" "$work/export/$recording"
(cd "$work/export" && sha256sum --quiet -c SHA256SUMS)
echo "The export is byte for byte the recording on the disk: $work/export/$recording"
echo
echo "The command is $quelvar; to run it by name:"
echo "  export PATH=\"$build/bin:\$PATH\" QZDISKCLIENT_DISKS=\"$image\""
