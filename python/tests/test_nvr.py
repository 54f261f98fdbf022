"""The package over the reference disk-client, on the disk images made for the tests.

The same cases as the C tests of the module over the disk-client: disks and volumes, listings
against the source tree's manifest, reads in both open modes, a file over 4 GiB, and the
failures, here with their OSError subclasses and the disk-client's reasons.
"""

from __future__ import annotations

import ctypes
import errno
import io
import os
import shutil
import stat as stat_module
import threading

import pytest

import quelvar
from conftest import DISKS, IMAGES, LAYOUT, MANIFEST, source, volume_paths
from quelvar import _records as r
from quelvar._library import library

def test_disks_carry_their_volumes_as_the_layout_has_them() -> None:
    disks = quelvar.disks()
    assert [d.name for d in disks] == ["hd0", "hd1", "hd2", "hd3"]
    assert [[v.number for v in d.volumes] for d in disks] == [[1, 5, 6], [1, 2], [1], [1]]
    for index, disk in enumerate(disks):
        assert disk.index == index
        assert disk.path == f"QZNVR://hd{index}"
        assert disk.label == DISKS[index]
        assert disk.size == os.path.getsize(IMAGES / "disks" / DISKS[index])
        assert disk.problem is None
        layout = {v.number: v for v in LAYOUT if v.disk == DISKS[index]}
        assert disk.table == next(iter(layout.values())).table
        for volume in disk.volumes:
            assert volume.name == f"p{volume.number}"
            assert volume.path == f"{disk.path}/p{volume.number}"
            assert volume.filesystem == layout[volume.number].fs
            assert volume.size == layout[volume.number].size


@pytest.mark.parametrize(
    "path, names",
    [
        ("QZNVR://", ["hd0", "hd1", "hd2", "hd3"]),
        ("qznvr://", ["hd0", "hd1", "hd2", "hd3"]),
        ("QZNVR://hd0", ["p1", "p5", "p6"]),
        ("QZNVR://hd0/", ["p1", "p5", "p6"]),
        ("QZNVR://hd1/p2/emptydir", []),
        ("QZNVR://hd0/p6/../p5/deep", ["a"]),
        ("QZNVR://hd1/p2//deep/a/./b", ["c"]),
    ],
)
def test_listings(path: str, names: list[str]) -> None:
    assert sorted(quelvar.listdir(path)) == names


def test_every_volume_lists_the_source_tree() -> None:
    expected = {e.path: e for e in MANIFEST}
    for volume in volume_paths():
        seen = {}
        folders = [""]
        while folders:
            folder = folders.pop()
            with quelvar.scandir(volume + ("/" + folder if folder else "")) as entries:
                for entry in entries:
                    relative = f"{folder}/{entry.name}" if folder else entry.name
                    if relative == "lost+found":
                        continue
                    seen[relative] = entry
                    assert entry.path == f"{volume}/{relative}"
                    if entry.is_dir():
                        folders.append(relative)
        assert seen.keys() == expected.keys(), volume
        for relative, entry in seen.items():
            want = expected[relative]
            assert entry.kind == {"f": quelvar.Kind.FILE, "d": quelvar.Kind.DIRECTORY, "l": quelvar.Kind.SYMLINK}[want.type]
            assert entry.mtime == want.mtime and entry.permissions == want.mode, relative
            if want.type != "d":
                assert entry.size == want.size, relative


@pytest.mark.parametrize(
    "path, kind, size",
    [
        ("QZNVR://hd1", quelvar.Kind.DISK, os.path.getsize(IMAGES / "disks" / "gpt.img")),
        ("QZNVR://hd1/p2", quelvar.Kind.VOLUME, 40 << 20),
        ("QZNVR://hd1/p2/sizes", quelvar.Kind.DIRECTORY, None),
        ("QZNVR://hd1/p2/sizes/size-4097", quelvar.Kind.FILE, 4097),
        ("QZNVR://hd1/p2/sizes/size-1", quelvar.Kind.FILE, 1),
        ("QZNVR://hd1/p2/names/données-ünïcödé-日本語.txt", quelvar.Kind.FILE, 8),
        ("QZNVR://hd1/p2/link", quelvar.Kind.SYMLINK, 12),
        ("QZNVR://hd2/p1/sparse/huge.bin", quelvar.Kind.FILE, (5 << 30) + 123),
        ("QZNVR://", quelvar.Kind.DIRECTORY, 0),
    ],
)
def test_stat_describes_one_name(path: str, kind: quelvar.Kind, size: int | None) -> None:
    entry = quelvar.stat(path)
    assert entry.kind == kind
    assert entry.path == path
    if size is not None:
        assert entry.size == size
    result = entry.stat()
    assert stat_module.S_ISDIR(result.st_mode) == entry.is_dir()
    assert result.st_size == entry.size


@pytest.mark.parametrize("av", [False, True])
def test_reads_in_both_open_modes(av: bool) -> None:
    expected = source("sizes/size-1000003")
    with quelvar.open("QZNVR://hd1/p1/sizes/size-1000003", av=av) as f:
        assert f.readable() and not f.writable() and f.seekable()
        assert f.size == len(expected)
        assert f.read() == expected
        assert f.read() == b""
        assert f.seek(5) == 5
        assert f.read(3) == expected[5:8]
        assert f.seek(-3, os.SEEK_CUR) == 5
        assert f.seek(-10, os.SEEK_END) == len(expected) - 10
        assert f.read(100) == expected[-10:]
        assert f.tell() == len(expected)
        assert f.seek(len(expected) + 50) == len(expected) + 50, "a position past the end is kept"
        assert f.read(10) == b""
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x")


def test_readinto_fills_the_callers_buffer_in_place() -> None:
    expected = source("sizes/size-65537")
    buffer = bytearray(b"\xee" * 70000)
    with quelvar.open("QZNVR://hd0/p1/sizes/size-65537") as f:
        assert f.readinto(memoryview(buffer)[100:200]) == 100
        assert buffer[100:200] == expected[:100]
        assert buffer[:100] == b"\xee" * 100 and buffer[200:300] == b"\xee" * 100
        assert f.readinto(buffer) == len(expected) - 100
        assert buffer[: len(expected) - 100] == expected[100:]


@pytest.mark.parametrize("volume", volume_paths())
def test_sparse_files_read_their_pieces_and_zeros_between(volume: str) -> None:
    with quelvar.open(f"{volume}/sparse/holes.bin") as f:
        assert f.read() == source("sparse/holes.bin")
    with quelvar.open(f"{volume}/sparse/all-hole.bin") as f:
        assert f.read() == bytes(7 << 20)


def test_a_file_over_four_gib_is_reached_at_every_piece() -> None:
    pieces = [line.split() for line in (IMAGES / "data.txt").read_text().splitlines()]
    with quelvar.open("QZNVR://hd2/p1/sparse/huge.bin") as f:
        length = f.size
        assert length == (5 << 30) + 123
        for path, offset, size in pieces:
            if path != "sparse/huge.bin":
                continue
            offset, size = int(offset), int(size)
            assert f.seek(offset) == offset
            assert f.tell() == offset
            assert f.read(size) == source(path, offset, size), offset
            # A hole follows every piece but the last.
            if offset + size < length:
                assert f.read(16) == bytes(min(16, length - offset - size))
        assert f.seek(-100, os.SEEK_END) == length - 100
        assert f.read(200) == source("sparse/huge.bin", length - 100, 100)
        assert f.seek((4 << 30) - 1) == (4 << 30) - 1, "the position the library's seek answers as failure"
        assert f.seek(1, os.SEEK_CUR) == 4 << 30


def test_copies_through_the_standard_library() -> None:
    expected = source("sizes/size-300000")
    with quelvar.open("QZNVR://hd3/p1/sizes/size-300000") as raw, io.BytesIO() as copy:
        shutil.copyfileobj(io.BufferedReader(raw, 8192), copy, 7000)
        assert copy.getvalue() == expected


@pytest.mark.parametrize(
    "call, path, failure, says_why",
    [
        (quelvar.open, "QZNVR://hd1/p1/nothing", FileNotFoundError, True),
        (quelvar.open, "QZNVR://hd9/p1/sizes/size-1", FileNotFoundError, True),
        (quelvar.open, "QZNVR://hd1/p9/sizes/size-1", FileNotFoundError, True),
        (quelvar.open, "QZNVR://hd1/p1/sizes", IsADirectoryError, True),
        (quelvar.open, "QZNVR://hd1/p1/link", OSError, True),
        (quelvar.scandir, "QZNVR://hd1/p1/nothing", FileNotFoundError, True),
        (quelvar.scandir, "QZNVR://hd1/p1/sizes/size-1", NotADirectoryError, True),
        (quelvar.scandir, "QZNVR://hd7", FileNotFoundError, True),
        (quelvar.stat, "QZNVR://hd1/p1/nothing/below", FileNotFoundError, True),
        (quelvar.stat, "QZNVR://hd1/p1/sizes/zzz", FileNotFoundError, True),
        # Its folder lists names like it but not it: the disk-client has nothing to say.
        (quelvar.stat, "QZNVR://hd1/p1/sizes/size-2", FileNotFoundError, False),
    ],
)
def test_failures_name_the_path_and_the_disk_clients_reason(call, path: str, failure: type, says_why: bool) -> None:
    with pytest.raises(failure) as caught:
        call(path)
    assert caught.value.filename == path
    if says_why:
        assert caught.value.reason, "the reference disk-client says why"
        assert caught.value.reason in str(caught.value)


@pytest.mark.parametrize("mode", ["wb", "ab", "xb", "r+b"])
def test_recorder_files_open_for_reading_only(mode: str) -> None:
    with pytest.raises(OSError) as caught:
        quelvar.open("QZNVR://hd1/p1/sizes/size-1", mode)
    assert caught.value.errno == errno.EROFS


@pytest.mark.parametrize("call", [quelvar.mkdir, quelvar.remove, lambda p: quelvar.rename(p, p + "x")])
def test_name_calls_refuse_recorder_paths(call) -> None:
    with pytest.raises(OSError) as caught:
        call("QZNVR://hd1/p1/sizes/size-1")
    assert caught.value.errno == errno.EROFS


def test_a_closed_file_refuses_further_use() -> None:
    f = quelvar.open("QZNVR://hd1/p1/sizes/size-100")
    f.close()
    f.close()
    assert f.closed
    for use in (f.read, f.tell, lambda: f.seek(0), lambda: f.readinto(bytearray(4)), f.readable, lambda: f.size):
        with pytest.raises(ValueError):
            use()


def test_dropped_files_and_searches_are_closed_by_their_finalisers() -> None:
    # The module knows its live handles and answers a closed one with the invalid-handle result
    # (GetLength 0, FindNext 1) without touching it; a handle's value is not handed out again
    # soon after it is closed.
    lib = library()
    entry = r.NvrFindEntry()
    for _ in range(3):
        f = quelvar.open("QZNVR://hd1/p1/sizes/size-1000003")
        handle = f._handle
        assert lib.GetLength(handle) == 1000003
        del f
        assert lib.GetLength(handle) == 0

        listing = quelvar.scandir("QZNVR://hd1/p1/names")
        next(listing)
        handle = listing._search._handle
        assert lib.FindNext(handle, ctypes.byref(entry)) == 0, "a live search with entries left"
        del listing
        assert lib.FindNext(handle, ctypes.byref(entry)) == 1

        with quelvar.open("QZNVR://hd1/p1/sizes/size-1") as f:
            handle = f._handle
        assert lib.GetLength(handle) == 0, "closed by with"


def test_threads_read_separate_files_at_once() -> None:
    files = [
        (f"{volume}/{name}", name)
        for volume in volume_paths()
        for name in ("sizes/size-1000003", "sizes/size-300000", "sparse/holes.bin")
    ]
    start = threading.Barrier(len(files))
    results: dict[str, bool] = {}

    def read(path: str, name: str) -> None:
        with quelvar.open(path) as f:
            start.wait()
            chunks = []
            while chunk := f.read(4096):
                chunks.append(chunk)
        results[path] = b"".join(chunks) == source(name)

    threads = [threading.Thread(target=read, args=item) for item in files]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {path: True for path, _ in files}
