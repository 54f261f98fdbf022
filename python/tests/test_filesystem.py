"""The fsspec file system qznvr on a recorder volume, as users of other fsspec back ends use it."""

from __future__ import annotations

import errno
import os
import subprocess
import sys
from pathlib import Path

import fsspec
import pytest

import quelvar
from conftest import MANIFEST, source
from quelvar.filesystem import QuelvarFileSystem

VOLUME = "hd1/p2"


@pytest.fixture
def fs() -> QuelvarFileSystem:
    return fsspec.filesystem("qznvr")


def test_the_protocol_is_registered_on_import() -> None:
    assert fsspec.get_filesystem_class("qznvr") is QuelvarFileSystem


def test_ls_gives_detail_dicts_named_by_path(fs: QuelvarFileSystem) -> None:
    listed = fs.ls(f"qznvr://{VOLUME}/names")
    expected = sorted((e for e in MANIFEST if e.path.startswith("names/")), key=lambda e: e.path)
    assert [item["name"] for item in listed] == [f"{VOLUME}/{e.path}" for e in expected]
    for item, entry in zip(listed, expected):
        assert item["type"] == "file"
        assert item["size"] == entry.size
        assert item["mtime"] == entry.mtime
    assert fs.ls(VOLUME + "/deep", detail=False) == [f"{VOLUME}/deep/a"]
    assert fs.ls(VOLUME + "/deep/a")[0]["type"] == "directory"
    assert [d["name"] for d in fs.ls("")] == ["hd0", "hd1", "hd2", "hd3"]
    assert all(d["type"] == "directory" for d in fs.ls("hd0"))
    assert fs.ls(VOLUME + "/names/x.txt", detail=False) == [f"{VOLUME}/names/x.txt"], "a file lists itself"
    with pytest.raises(FileNotFoundError):
        fs.ls(VOLUME + "/missing")


def test_info_exists_and_kinds(fs: QuelvarFileSystem) -> None:
    info = fs.info(f"{VOLUME}/sizes/size-4097")
    assert info["name"] == f"{VOLUME}/sizes/size-4097"
    assert info["size"] == 4097 and info["type"] == "file"
    assert fs.size(f"{VOLUME}/sparse/huge.bin") == (5 << 30) + 123
    assert fs.info(f"qznvr://{VOLUME}/sizes")["type"] == "directory"
    assert fs.info("hd1")["kind"] == "disk"
    assert fs.info(f"{VOLUME}/link")["type"] == "other" and fs.info(f"{VOLUME}/link")["islink"]
    assert fs.isdir(VOLUME) and fs.isfile(f"{VOLUME}/names/x.txt")
    assert not fs.exists(f"{VOLUME}/missing") and fs.exists(f"{VOLUME}/names")
    assert fs.modified(f"{VOLUME}/times/old.txt").timestamp() == 981173106
    with pytest.raises(FileNotFoundError):
        fs.info(f"{VOLUME}/missing")


@pytest.mark.parametrize(
    "start, end",
    [(None, None), (0, 10), (10, 20), (-10, None), (None, -10), (-20, -10), (4000, 5000), (4097, None), (5, 5), (20, 10), (0, 10**9)],
)
def test_cat_file_ranges_are_python_slices(fs: QuelvarFileSystem, start: int | None, end: int | None) -> None:
    assert fs.cat_file(f"{VOLUME}/sizes/size-4097", start=start, end=end) == source("sizes/size-4097")[start:end]


def test_ranges_past_four_gib(fs: QuelvarFileSystem) -> None:
    offset = (4 << 30) + (100 << 20)
    assert fs.cat_file(f"{VOLUME}/sparse/huge.bin", start=offset, end=offset + 3000) == source("sparse/huge.bin", offset, 3000)
    assert fs.cat_file(f"{VOLUME}/sparse/huge.bin", start=-10000) == source("sparse/huge.bin", (5 << 30) + 123 - 10000)
    assert fs.cat_ranges([f"{VOLUME}/sizes/size-100"] * 2, [0, 50], [10, 60]) == [
        source("sizes/size-100")[0:10],
        source("sizes/size-100")[50:60],
    ]


@pytest.mark.parametrize(
    "pattern, expected",
    [
        ("names/*.log", ["names/abc.log", "names/abd.log"]),
        ("names/?.txt", ["names/x.txt"]),
        ("sizes/size-10??", ["sizes/size-1023", "sizes/size-1024", "sizes/size-1025"]),
        ("deep/**/*.txt", ["deep/a/b/c/d/e/leaf.txt"]),
        ("times/*", ["times/future.txt", "times/old.txt"]),
        ("nothing/*", []),
    ],
)
def test_glob(fs: QuelvarFileSystem, pattern: str, expected: list[str]) -> None:
    assert sorted(fs.glob(f"qznvr://{VOLUME}/{pattern}")) == [f"{VOLUME}/{p}" for p in expected]


def test_find_walks_the_volume(fs: QuelvarFileSystem) -> None:
    files = [e.path for e in MANIFEST if e.type != "d"]
    found = fs.find(VOLUME)
    assert sorted(p[len(VOLUME) + 1 :] for p in found if "/lost+found" not in p) == sorted(files)
    assert fs.find(VOLUME + "/deep", withdirs=True, maxdepth=2) == [f"{VOLUME}/deep/a", f"{VOLUME}/deep/a/b"]


def test_open_and_get_copy_recordings(fs: QuelvarFileSystem, tmp_path: Path) -> None:
    with fsspec.open(f"qznvr://{VOLUME}/sizes/size-1000003") as f:
        assert f.size == 1000003
        f.seek(1000)
        assert f.read(5000) == source("sizes/size-1000003", 1000, 5000)
    with fsspec.open(f"qznvr://{VOLUME}/names/données-ünïcödé-日本語.txt", "rt", encoding="utf-8") as f:
        assert f.read() == "unicode\n"
    with fs.open(f"{VOLUME}/sizes/size-300000", av=True) as f:
        assert f.read() == source("sizes/size-300000")
    fs.get(f"{VOLUME}/deep", str(tmp_path / "deep"), recursive=True)
    assert (tmp_path / "deep/a/b/c/d/e/leaf.txt").read_bytes() == source("deep/a/b/c/d/e/leaf.txt")
    fs.get(f"{VOLUME}/sizes/size-65537", str(tmp_path / "one"))
    assert (tmp_path / "one").read_bytes() == source("sizes/size-65537")


@pytest.mark.parametrize(
    "change",
    [
        lambda fs: fs.open(f"{VOLUME}/new", "wb"),
        lambda fs: fs.mkdir(f"{VOLUME}/new"),
        lambda fs: fs.makedirs(f"{VOLUME}/new/deeper"),
        lambda fs: fs.rm(f"{VOLUME}/names/x.txt"),
        lambda fs: fs.rm_file(f"{VOLUME}/names/x.txt"),
        lambda fs: fs.touch(f"{VOLUME}/new"),
        lambda fs: fs.pipe_file(f"{VOLUME}/new", b"x"),
        lambda fs: fs.cp_file(f"{VOLUME}/names/x.txt", f"{VOLUME}/names/y.txt"),
        lambda fs: fs.mv(f"{VOLUME}/names/x.txt", f"{VOLUME}/names/y.txt"),
    ],
)
def test_the_file_system_is_read_only(fs: QuelvarFileSystem, change) -> None:
    with pytest.raises(OSError) as caught:
        change(fs)
    assert caught.value.errno == errno.EROFS
    assert fs.cat_file(f"{VOLUME}/names/x.txt") == b"x.txt\n"


def test_the_entry_point_registers_the_protocol_without_importing_quelvar(tmp_path: Path) -> None:
    # pip builds and installs the package offline, with its metadata; fsspec then knows the
    # protocol from the entry point alone.
    target = tmp_path / "site"
    package = Path(quelvar.__file__).parent.parent
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "-q", "--no-index", "--no-deps", "--target", str(target), str(package)],
        check=True,
        capture_output=True,
    )
    assert (target / "quelvar" / "filesystem.py").is_file()
    program = (
        "import sys, fsspec\n"
        "assert 'quelvar' not in sys.modules\n"
        "from fsspec.registry import known_implementations\n"
        "print(known_implementations['qznvr']['class'])\n"
        "print(fsspec.filesystem('qznvr').ls('hd0', detail=False))\n"
    )
    env = {**os.environ, "PYTHONPATH": str(target)}
    result = subprocess.run([sys.executable, "-c", program], env=env, capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == [
        "quelvar.filesystem.QuelvarFileSystem",
        "['hd0/p1', 'hd0/p5', 'hd0/p6']",
    ]
