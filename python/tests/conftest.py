"""Shared set-up: the module of the build under test and the disk images of scripts/make-test-images.sh.

QUELVAR_LIBRARY names the module (the package finds it so), QUELVAR_TEST_IMAGES the images'
folder; the disk-client serves four of them, as the C tests of the module over it do.
"""

from __future__ import annotations

import os
import resource
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path
from typing import Iterator

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUELVAR_BUILD_DIR", REPOSITORY / "build" / "native"))
IMAGES = Path(os.environ.get("QUELVAR_TEST_IMAGES", BUILD / "test-images"))
os.environ.setdefault("QUELVAR_LIBRARY", str(BUILD / "bin" / "libquelvar.so"))

# hd0 .. hd3, in this order.
DISKS = ["mbr.img", "gpt.img", "ext2-1k.img", "ext4-4k.img"]
os.environ["QZDISKCLIENT_DISKS"] = os.pathsep.join(str(IMAGES / "disks" / name) for name in DISKS)


@dataclass(frozen=True)
class TreeEntry:
    type: str  # f, d or l
    size: int
    mtime: int
    mode: int
    path: str


@dataclass(frozen=True)
class VolumeLayout:
    disk: str
    table: str
    sector_size: int
    number: int
    offset: int
    size: int
    fs: str


def _manifest() -> list[TreeEntry]:
    entries = []
    for line in (IMAGES / "manifest.txt").read_text(encoding="utf-8").splitlines():
        kind, size, mtime, mode, path = line.split("\t")
        entries.append(TreeEntry(kind, int(size), int(mtime), int(mode, 8), path))
    return entries


def _layout() -> list[VolumeLayout]:
    volumes = []
    for line in (IMAGES / "layout.txt").read_text().splitlines():
        disk, table, sector, number, offset, size, fs = line.split()
        volumes.append(VolumeLayout(disk, table, int(sector), int(number), int(offset), int(size), fs))
    return volumes


if not (IMAGES / "stamp").exists():
    raise pytest.UsageError(f"no test images in {IMAGES}: build the native preset first")

MANIFEST = _manifest()
LAYOUT = _layout()


def volume_paths() -> list[str]:
    """Every volume of the served disks, as QZNVR://hdN/pM."""
    return [f"QZNVR://hd{DISKS.index(v.disk)}/p{v.number}" for v in LAYOUT if v.disk in DISKS]


def source(path: str, offset: int = 0, length: int | None = None) -> bytes:
    """Bytes of a file of the images' source tree."""
    with open(IMAGES / "tree" / path, "rb") as f:
        f.seek(offset)
        return f.read() if length is None else f.read(length)


@pytest.fixture
def tree() -> Path:
    return IMAGES / "tree"


@contextmanager
def descriptor_limit(spare: int) -> Iterator[None]:
    """A soft limit on open descriptors *spare* above those open now."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    in_use = len(os.listdir("/proc/self/fd"))
    resource.setrlimit(resource.RLIMIT_NOFILE, (in_use + spare, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
