#!/usr/bin/env bash
# Installs what the build, the tests, the demo and the benchmarks need on a Debian machine.
# Safe to run again: it does nothing when every package is already there.
set -euo pipefail

packages=(
  cmake make g++ clang llvm libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
  wine wine32:i386 wine64
  e2fsprogs libext2fs-dev fdisk util-linux bsdutils
  gnuplot-nox pkg-config
  fuse3 libfuse3-dev fuse2fs libssl-dev
  python3 python3-pytest python3-fsspec python3-setuptools python3-pip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
