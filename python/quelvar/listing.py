"""Directory listings and the description of one name, on either kind of storage."""

from __future__ import annotations

import ctypes
import enum
import errno
import os
import stat as _stat
import struct
import threading
import weakref
from dataclasses import dataclass
from typing import Any, Iterator

from . import _records as r
from ._errors import error
from ._library import Library, library
from ._paths import PathArg, Target, encode, join, local_name, nvr_name, resolve, split

_FILETIME_EPOCH = 116444736000000000  # 1970-01-01 in 100-ns intervals since 1601-01-01
# QuelvarFindData: attributes, three times, size halves, two reserved words, the name.
_LOCAL = struct.Struct("<I6I2I8x260s")
# The 272 data bytes of an NvrFindEntry: size halves, mtime, kind, permissions, the name.
_NVR = struct.Struct("<3I2H256s")


class Kind(str, enum.Enum):
    """What an entry is."""

    FILE = "file"
    DIRECTORY = "directory"
    SYMLINK = "symlink"
    DISK = "disk"  # an entry of the recorder's root, QZNVR://
    VOLUME = "volume"  # an entry of a disk, QZNVR://hdN
    OTHER = "other"


_NVR_KINDS = {
    r.ENTRY_FILE: Kind.FILE,
    r.ENTRY_DIRECTORY: Kind.DIRECTORY,
    r.ENTRY_SYMLINK: Kind.SYMLINK,
    r.ENTRY_DISK: Kind.DISK,
    r.ENTRY_VOLUME: Kind.VOLUME,
    r.ENTRY_OTHER: Kind.OTHER,
}
_FOLDERS = frozenset((Kind.DIRECTORY, Kind.DISK, Kind.VOLUME))


@dataclass(slots=True)
class Entry:
    """One entry of a listing, or the description of one name.

    Times are seconds since 1970-01-01 UTC, None where the storage keeps none (a recorder
    keeps the modification time only). *permissions* are the recorder file system's permission
    bits; *attributes* the local find record's attribute bits (``0x10`` directory, ``0x01``
    read-only). Each is None for the other kind of storage.
    """

    name: str
    path: str
    kind: Kind
    size: int
    mtime: float | None
    atime: float | None = None
    ctime: float | None = None
    permissions: int | None = None
    attributes: int | None = None

    def is_dir(self) -> bool:
        """Whether the entry holds others: a directory, a disk or a volume."""
        return self.kind in _FOLDERS

    def is_file(self) -> bool:
        return self.kind is Kind.FILE

    def is_symlink(self) -> bool:
        return self.kind is Kind.SYMLINK

    def stat(self) -> os.stat_result:
        """The entry as an ``os.stat_result`` (kind, permissions, size and times; no owner or inode)."""
        if self.kind in _FOLDERS:
            kind = _stat.S_IFDIR
        elif self.kind is Kind.SYMLINK:
            kind = _stat.S_IFLNK
        else:
            kind = _stat.S_IFREG
        if self.permissions is not None:
            permissions = self.permissions & 0o7777
        elif self.attributes is not None and self.attributes & r.ATTRIBUTE_READONLY:
            permissions = 0o555 if kind == _stat.S_IFDIR else 0o444
        else:
            permissions = 0o777 if kind == _stat.S_IFDIR else 0o666
        mtime = self.mtime or 0.0
        atime = self.atime if self.atime is not None else mtime
        ctime = self.ctime if self.ctime is not None else mtime
        return os.stat_result((kind | permissions, 0, 0, 1, 0, 0, self.size, atime, mtime, ctime))


def _seconds(low: int, high: int) -> float | None:
    ticks = (high << 32) | low
    return (ticks - _FILETIME_EPOCH) / 1e7 if ticks else None


def _local_entry(buffer: Any, folder: str) -> Entry:
    attributes, c_lo, c_hi, a_lo, a_hi, m_lo, m_hi, size_high, size_low, raw = _LOCAL.unpack_from(buffer)
    name = local_name(raw.split(b"\0", 1)[0])
    return Entry(
        name,
        folder + name,
        Kind.DIRECTORY if attributes & r.ATTRIBUTE_DIRECTORY else Kind.FILE,
        (size_high << 32) | size_low,
        _seconds(m_lo, m_hi),
        _seconds(a_lo, a_hi),
        _seconds(c_lo, c_hi),
        None,
        attributes,
    )


def _nvr_entry(data: Any, folder: str) -> Entry:
    size_low, size_high, mtime, kind, permissions, raw = _NVR.unpack_from(data)
    name = nvr_name(raw.split(b"\0", 1)[0])
    what = _NVR_KINDS.get(kind, Kind.OTHER)
    # Disks and volumes carry no time and no permissions (the disk-client fills zeros).
    device = what is Kind.DISK or what is Kind.VOLUME
    return Entry(
        name,
        folder + name,
        what,
        (size_high << 32) | size_low,
        None if device else float(mtime),
        None,
        None,
        None if device else permissions,
        None,
    )


class _Search:
    """One search of the module: the first entry, then FindNext until it answers 1."""

    def __init__(self, lib: Library, pattern: bytes, directory: Target) -> None:
        self._lib = lib
        self._directory = directory
        self._record: Any = r.NvrFindEntry() if directory.nvr else r.QuelvarFindData()
        self._data: Any = self._record.data if directory.nvr else self._record
        self._handle = lib.FindFirst(pattern, ctypes.byref(self._record))
        self.finalizer = weakref.finalize(self, lib.CloseHandle, self._handle) if self._handle else None

    def __bool__(self) -> bool:
        return bool(self._handle)

    def entries(self) -> Iterator[Entry]:
        decode = _nvr_entry if self._directory.nvr else _local_entry
        folder = join(self._directory, "")  # each entry's path is this and its name
        data, find_next, handle, record = self._data, self._lib.FindNext, self._handle, ctypes.byref(self._record)
        yield decode(data, folder)
        while self.finalizer is not None and self.finalizer.alive:
            if find_next(handle, record) != 0:
                break
            yield decode(data, folder)

    def close(self) -> None:
        if self.finalizer is not None:
            self.finalizer()


class ScandirIterator:
    """The entries of one directory, as ``os.scandir`` yields them; holds a search of the module.

    Close it with ``close()`` or a ``with`` block to end the search early; it closes itself at
    the end of the listing and when it is garbage-collected.
    """

    def __init__(self, search: _Search | None) -> None:
        self._search = search
        self._entries = search.entries() if search else iter(())
        self._lock = threading.Lock()

    def __iter__(self) -> ScandirIterator:
        return self

    def __next__(self) -> Entry:
        with self._lock:
            try:
                return next(self._entries)
            except StopIteration:
                self._close()
                raise

    def _close(self) -> None:
        if self._search is not None:
            self._search.close()
            self._search = None
        self._entries = iter(())

    def close(self) -> None:
        """End the search; further iteration yields nothing."""
        with self._lock:
            self._close()

    def __enter__(self) -> ScandirIterator:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()


def scandir(path: PathArg = ".") -> ScandirIterator:
    """The entries of the directory *path*, without ``.`` and ``..``, in the storage's order.

    ``QZNVR://`` lists the recorder's disks, ``QZNVR://hd0`` the volumes of disk 0. Raises
    ``FileNotFoundError`` for a missing directory and ``NotADirectoryError`` for a file.
    """
    target = resolve(path)
    lib = library()
    search = _Search(lib, encode(join(target, "*"), target.nvr), target)
    if search:
        return ScandirIterator(search)
    # No handle: an empty directory, or no directory at all.
    reason = lib.reason() if target.nvr else None
    if target.nvr:
        lib.require_client(target.text)
        if target.text != r.NVR_PREFIX and not _describe(lib, target, reason).is_dir():
            raise error(errno.ENOTDIR, target.text, reason)
    else:
        with os.scandir(target.text) as platform:  # raises what the platform finds wrong
            if next(platform, None) is not None:
                raise error(errno.EIO, target.text, "the module could not list the folder")
    return ScandirIterator(None)


def listdir(path: PathArg = ".") -> list[str]:
    """The names in the directory *path*, as ``os.listdir`` gives them."""
    with scandir(path) as entries:
        return [entry.name for entry in entries]


def stat(path: PathArg) -> Entry:
    """The description of *path*: its kind, size and times, as its folder's listing holds them.

    A recorder's symbolic link is described as itself (the disk-client follows none); a local
    one as what it points to, as the module's local search does.
    """
    target = resolve(path)
    lib = library()
    return _describe(lib, target, None)


def _describe(lib: Library, target: Target, reason: str | None) -> Entry:
    parent, name = split(target)
    if not name:
        return _root(target)
    if target.nvr:
        # A directory's path lists what it holds; a pattern on the last level lists the folder's
        # matches instead, among them the name itself.
        data = encode(join(resolve(parent), name[:-1] + "*"), True)
    else:
        data = target.data  # without a wildcard a local search delivers the named entry itself
    directory = resolve(parent)
    search = _Search(lib, data, directory)
    if search:
        try:
            for entry in search.entries():
                if entry.name == name:
                    return entry
        finally:
            search.close()
    if target.nvr:
        reason = reason or lib.reason()
        lib.require_client(target.text)
        raise error(errno.ENOENT, target.text, reason)
    os.stat(target.text)  # raises what the platform finds wrong
    raise error(errno.EIO, target.text, "the module could not describe the name")


def _root(target: Target) -> Entry:
    if target.nvr:
        return Entry("", target.text, Kind.DIRECTORY, 0, None)
    # The module's search describes no root folder; the platform does.
    info = os.stat(target.text)
    return Entry("", target.text, Kind.DIRECTORY, 0, info.st_mtime, info.st_atime, None, None, r.ATTRIBUTE_DIRECTORY)
