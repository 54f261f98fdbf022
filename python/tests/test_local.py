"""The package on local files and folders: modes, positions, listings and the name calls."""

from __future__ import annotations

import errno
import os
import threading
from pathlib import Path

import pytest

import quelvar
from conftest import descriptor_limit

# mode, what the file held before (None: no file), what is written, what it holds after.
MODES = [
    ("wb", None, b"new", b"new"),
    ("wb", b"old content", b"new", b"new"),
    ("ab", None, b"new", b"new"),
    ("ab", b"old", b"+new", b"old+new"),
    ("xb", None, b"new", b"new"),
    ("r+b", b"old content", b"NEW", b"NEW content"),
    ("w+b", b"old content", b"new", b"new"),
    ("a+b", b"old", b"+new", b"old+new"),
]


@pytest.mark.parametrize("mode, before, written, after", MODES)
def test_write_modes_map_onto_the_modules_dispositions(tmp_path: Path, mode: str, before, written, after) -> None:
    path = tmp_path / "file.bin"
    if before is not None:
        path.write_bytes(before)
    with quelvar.open(path, mode) as f:
        assert f.writable()
        assert f.readable() == ("+" in mode)
        assert f.write(written) == len(written)
    assert path.read_bytes() == after


def test_append_writes_at_the_end_wherever_the_position_is(tmp_path: Path) -> None:
    path = tmp_path / "log"
    path.write_bytes(b"one\n")
    with quelvar.open(path, "a+b") as f:
        assert f.tell() == 4
        f.seek(0)
        assert f.read() == b"one\n"
        f.seek(1)
        f.write(bytearray(b"two\n"))
        f.write(memoryview(b"xthree\n")[1:])
    assert path.read_bytes() == b"one\ntwo\nthree\n"


@pytest.mark.parametrize(
    "mode, prepare, failure",
    [
        ("rb", None, FileNotFoundError),
        ("r+b", None, FileNotFoundError),
        ("xb", "file", FileExistsError),
        ("rb", "folder", IsADirectoryError),
        ("wb", "folder", IsADirectoryError),
        ("wb", "no-parent", FileNotFoundError),
    ],
)
def test_open_failures(tmp_path: Path, mode: str, prepare: str | None, failure: type) -> None:
    path = tmp_path / "name"
    if prepare == "file":
        path.write_bytes(b"kept")
    elif prepare == "folder":
        path.mkdir()
    elif prepare == "no-parent":
        path = tmp_path / "missing" / "name"
    with pytest.raises(failure) as caught:
        quelvar.open(path, mode)
    assert caught.value.filename == str(path)
    if prepare == "file":
        assert path.read_bytes() == b"kept"


@pytest.mark.parametrize("mode", ["r", "w", "rt", "rwb", "bb", "", "b", "r+"])
def test_only_binary_modes_are_taken(tmp_path: Path, mode: str) -> None:
    with pytest.raises(ValueError):
        quelvar.open(tmp_path / "x", mode)


def test_reading_only_and_writing_only_files_refuse_the_other(tmp_path: Path) -> None:
    import io

    path = tmp_path / "f"
    path.write_bytes(b"data")
    with quelvar.open(path) as f, pytest.raises(io.UnsupportedOperation):
        f.write(b"x")
    with quelvar.open(path, "ab") as f, pytest.raises(io.UnsupportedOperation):
        f.read()


def test_relative_paths_start_at_the_current_folder(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.chdir(tmp_path)
    with quelvar.open("made.txt", "wb") as f:
        f.write(b"here")
        assert f.name == str(tmp_path / "made.txt")
    assert (tmp_path / "made.txt").read_bytes() == b"here"
    assert quelvar.listdir(".") == ["made.txt"]
    assert quelvar.stat("made.txt").size == 4


def test_positions_and_lengths_past_four_gib(tmp_path: Path) -> None:
    path = tmp_path / "huge.bin"
    with open(path, "wb") as f:
        f.truncate((5 << 30) + 123)
    with quelvar.open(path, "r+b") as f:
        assert f.size == (5 << 30) + 123
        for position in ((4 << 30) - 1, 4 << 30, (5 << 30) + 100):
            assert f.seek(position) == position
            f.write(b"mark")
            assert f.tell() == position + 4
            f.seek(-4, os.SEEK_CUR)
            assert f.read(4) == b"mark"
        assert f.seek(-23, os.SEEK_END) == (5 << 30) + 100
        with pytest.raises(OSError) as caught:
            f.seek(-1)
        assert caught.value.errno == errno.EINVAL


def test_whole_file_reads_and_end_of_file(tmp_path: Path) -> None:
    data = os.urandom(3 * 1024 * 1024 + 17)
    path = tmp_path / "data"
    path.write_bytes(data)
    with quelvar.open(path) as f:
        assert f.read(10) == data[:10]
        assert f.readall() == data[10:]
        assert f.read() == b"" and f.readinto(bytearray(10)) == 0
        assert f.readinto(bytearray()) == 0


def make_folder(root: Path) -> dict[str, Path]:
    made = {}
    for name, content in [("a.txt", b"a"), ("b.bin", b"12345"), (".profile", b""), ("..hidden", b"hh"), ("ünï.txt", b"u")]:
        (root / name).write_bytes(content)
        made[name] = root / name
    (root / "sub").mkdir()
    made["sub"] = root / "sub"
    readonly = root / "readonly.txt"
    readonly.write_bytes(b"ro")
    readonly.chmod(0o444)
    made["readonly.txt"] = readonly
    return made


def test_scandir_entries_carry_what_the_platform_says(tmp_path: Path) -> None:
    made = make_folder(tmp_path)
    with quelvar.scandir(tmp_path) as entries:
        listed = {entry.name: entry for entry in entries}
    assert listed.keys() == made.keys()
    assert sorted(quelvar.listdir(tmp_path)) == sorted(os.listdir(tmp_path))
    for name, entry in listed.items():
        info = os.stat(made[name])
        assert entry.path == str(made[name])
        assert entry.is_dir() == made[name].is_dir()
        assert entry.kind == (quelvar.Kind.DIRECTORY if made[name].is_dir() else quelvar.Kind.FILE)
        if entry.is_file():
            assert entry.size == info.st_size
        assert entry.mtime == pytest.approx(info.st_mtime, abs=1e-6)
        assert bool(entry.attributes & 0x01) == (name == "readonly.txt")
        assert entry.permissions is None


def test_listing_failures_and_empty_folders(tmp_path: Path) -> None:
    (tmp_path / "empty").mkdir()
    (tmp_path / "file").write_bytes(b"x")
    assert quelvar.listdir(tmp_path / "empty") == []
    with pytest.raises(FileNotFoundError):
        quelvar.listdir(tmp_path / "missing")
    with pytest.raises(NotADirectoryError):
        quelvar.listdir(tmp_path / "file")


def test_stat_of_files_folders_and_the_root(tmp_path: Path) -> None:
    (tmp_path / "f").write_bytes(b"abc")
    assert quelvar.stat(tmp_path / "f").size == 3
    assert quelvar.stat(tmp_path / "f").is_file()
    assert quelvar.stat(tmp_path).is_dir()
    assert quelvar.stat(tmp_path).name == tmp_path.name
    assert quelvar.stat("/").is_dir()
    with pytest.raises(FileNotFoundError):
        quelvar.stat(tmp_path / "missing")
    # A wildcard in a name is a character of that name.
    (tmp_path / "x*").write_bytes(b"star")
    (tmp_path / "xy").write_bytes(b"other")
    assert quelvar.stat(tmp_path / "x*").size == 4


def test_mkdir(tmp_path: Path) -> None:
    quelvar.mkdir(tmp_path / "a" / "b" / "c")
    assert (tmp_path / "a" / "b" / "c").is_dir()
    (tmp_path / "a" / "b" / "c" / "kept").write_bytes(b"k")
    quelvar.mkdir(tmp_path / "a" / "b" / "c")
    assert (tmp_path / "a" / "b" / "c" / "kept").read_bytes() == b"k"
    with pytest.raises(FileExistsError):
        quelvar.mkdir(tmp_path / "a", exist_ok=False)
    with pytest.raises(FileNotFoundError):
        quelvar.mkdir(tmp_path / "x" / "y", parents=False)
    quelvar.mkdir(tmp_path / "x", parents=False)
    assert (tmp_path / "x").is_dir()
    (tmp_path / "file").write_bytes(b"in the way")
    with pytest.raises(FileExistsError):
        quelvar.mkdir(tmp_path / "file")
    with pytest.raises(NotADirectoryError):
        quelvar.mkdir(tmp_path / "file" / "below")
    with pytest.raises(OSError) as caught:
        quelvar.mkdir("/proc/quelvar-level/below")
    assert caught.value.filename == "/proc/quelvar-level/below"
    assert (tmp_path / "file").read_bytes() == b"in the way"


def test_rename_never_replaces(tmp_path: Path) -> None:
    (tmp_path / "a").write_bytes(b"A")
    (tmp_path / "b").write_bytes(b"B")
    (tmp_path / "d").mkdir()
    quelvar.rename(tmp_path / "a", tmp_path / "c")
    assert (tmp_path / "c").read_bytes() == b"A"
    cases = [
        ("c", "b", FileExistsError),
        ("c", "d", FileExistsError),
        ("d", "b", FileExistsError),
        ("missing", "e", FileNotFoundError),
        ("c", "missing/e", FileNotFoundError),
    ]
    for old, new, failure in cases:
        with pytest.raises(failure) as caught:
            quelvar.rename(tmp_path / old, tmp_path / new)
        assert caught.value.filename == str(tmp_path / old)
        assert caught.value.filename2 == str(tmp_path / new)
    assert sorted(os.listdir(tmp_path)) == ["b", "c", "d"]
    assert (tmp_path / "b").read_bytes() == b"B"
    quelvar.rename(tmp_path / "d", tmp_path / "moved")
    assert (tmp_path / "moved").is_dir()


def test_remove_takes_files_only(tmp_path: Path) -> None:
    (tmp_path / "f").write_bytes(b"x")
    (tmp_path / "d").mkdir()
    quelvar.remove(tmp_path / "f")
    assert not (tmp_path / "f").exists()
    with pytest.raises(FileNotFoundError):
        quelvar.remove(tmp_path / "f")
    with pytest.raises(IsADirectoryError):
        quelvar.remove(tmp_path / "d")
    assert (tmp_path / "d").is_dir()


def test_dropped_local_files_and_searches_are_closed(tmp_path: Path) -> None:
    (tmp_path / "f").write_bytes(b"x")
    (tmp_path / "g").write_bytes(b"y")
    with descriptor_limit(100):
        kept = []
        with pytest.raises(OSError):
            for _ in range(500):
                kept.append(quelvar.open(tmp_path / "f"))
        for f in kept:
            f.close()
        for _ in range(500):
            quelvar.open(tmp_path / "f").read()
        for _ in range(500):
            next(quelvar.scandir(tmp_path))


def test_threads_write_and_read_separate_files(tmp_path: Path) -> None:
    contents = {tmp_path / f"t{i}": os.urandom(1 << 20) for i in range(8)}
    start = threading.Barrier(len(contents))
    failures: list[str] = []

    def work(path: Path, data: bytes) -> None:
        start.wait()
        with quelvar.open(path, "w+b") as f:
            for at in range(0, len(data), 4096):
                f.write(data[at : at + 4096])
            f.seek(0)
            if f.read() != data:
                failures.append(str(path))

    threads = [threading.Thread(target=work, args=item) for item in contents.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert all(path.read_bytes() == data for path, data in contents.items())


@pytest.mark.parametrize("mode", ["rb", "wb", "ab", "r+b"])
def test_handles_are_not_inherited_by_child_processes(tmp_path: Path, mode: str) -> None:
    # As the platform's own files in Python (PEP 446): the module's descriptor is close-on-exec.
    import fcntl

    path = tmp_path / "held.bin"
    path.write_bytes(b"x")
    with quelvar.open(path, mode):
        held = [fd for fd in map(int, os.listdir("/proc/self/fd")) if _target(fd) == str(path)]
        assert len(held) == 1
        assert fcntl.fcntl(held[0], fcntl.F_GETFD) & fcntl.FD_CLOEXEC


def _target(fd: int) -> str | None:
    try:
        return os.readlink(f"/proc/self/fd/{fd}")
    except OSError:
        return None
