"""An fsspec file system over the recorder's disks: ``qznvr://hd0/p1/ch01/rec.264``.

Read-only. Paths are those of ``QZNVR://`` without the prefix: ``""`` is the recorder's root
(its disks), ``hd0`` a disk (its volumes), ``hd0/p1/...`` a name inside a volume.
"""

from __future__ import annotations

import errno
import io
from datetime import datetime, timezone
from typing import Any

from fsspec.spec import AbstractFileSystem

from ._errors import read_only
from .files import QuelvarFile
from .listing import Entry, Kind, scandir, stat
from ._records import NVR_PREFIX


class QuelvarBufferedFile(io.BufferedReader):
    """A buffered reader over a recorder file, with the attributes fsspec's files carry."""

    def __init__(self, raw: QuelvarFile, fs: QuelvarFileSystem, path: str, buffer_size: int) -> None:
        super().__init__(raw, buffer_size)
        self.fs = fs
        self.path = path

    @property
    def size(self) -> int:
        """The file's length in bytes."""
        return self.raw.size  # type: ignore[attr-defined, no-any-return]


class QuelvarFileSystem(AbstractFileSystem):
    """The recorder's disks through the Quelvar module, as an fsspec file system (read-only).

    *av* opens files as audio-video recordings (also per call: ``fs.open(path, av=True)``).
    """

    protocol = "qznvr"
    root_marker = ""
    blocksize = 1 << 20

    def __init__(self, av: bool = False, **storage_options: Any) -> None:
        super().__init__(av=av, **storage_options)
        self.av = av

    @classmethod
    def _strip_protocol(cls, path: Any) -> Any:
        if isinstance(path, list):
            return [cls._strip_protocol(p) for p in path]
        path = str(path)
        if path[: len(NVR_PREFIX)].upper() == NVR_PREFIX:
            path = path[len(NVR_PREFIX):]
        return path.strip("/")

    @staticmethod
    def _nvr(path: str) -> str:
        return NVR_PREFIX + path

    def _details(self, entry: Entry) -> dict[str, Any]:
        if entry.is_dir():
            kind = "directory"
        elif entry.kind is Kind.FILE:
            kind = "file"
        else:
            kind = "other"
        return {
            "name": self._strip_protocol(entry.path),
            "size": entry.size,
            "type": kind,
            "mtime": entry.mtime,
            "kind": entry.kind.value,
            "mode": entry.stat().st_mode,
            "islink": entry.kind is Kind.SYMLINK,
        }

    def ls(self, path: str, detail: bool = True, **kwargs: Any) -> list[Any]:
        path = self._strip_protocol(path)
        try:
            with scandir(self._nvr(path)) as entries:
                listed = [self._details(entry) for entry in entries]
        except NotADirectoryError:
            listed = [self.info(path)]
        listed.sort(key=lambda item: item["name"])
        return listed if detail else [item["name"] for item in listed]

    def info(self, path: str, **kwargs: Any) -> dict[str, Any]:
        return self._details(stat(self._nvr(self._strip_protocol(path))))

    def modified(self, path: str) -> datetime:
        mtime = self.info(path)["mtime"]
        if mtime is None:
            raise FileNotFoundError(errno.ENOENT, "no modification time", path)
        return datetime.fromtimestamp(mtime, tz=timezone.utc)

    def _open(
        self,
        path: str,
        mode: str = "rb",
        block_size: int | None = None,
        autocommit: bool = True,
        cache_options: Any = None,
        av: bool | None = None,
        **kwargs: Any,
    ) -> QuelvarBufferedFile:
        path = self._strip_protocol(path)
        if mode != "rb":
            raise read_only(self._nvr(path))
        raw = QuelvarFile(self._nvr(path), "rb", av=self.av if av is None else av)
        size = block_size if isinstance(block_size, int) and block_size > 0 else self.blocksize
        return QuelvarBufferedFile(raw, self, path, size)

    def cat_file(self, path: str, start: int | None = None, end: int | None = None, **kwargs: Any) -> bytes:
        """The bytes of *path* from *start* to *end* (negative values count from the end)."""
        with QuelvarFile(self._nvr(self._strip_protocol(path)), "rb", av=kwargs.get("av", self.av)) as f:
            size = f.size
            begin = 0 if start is None else max(start + size, 0) if start < 0 else min(start, size)
            stop = size if end is None else max(end + size, 0) if end < 0 else min(end, size)
            if stop <= begin:
                return b""
            f.seek(begin)
            data = bytearray(stop - begin)
            del data[f.fill(data):]
            return bytes(data)

    # Everything that would change the recorder.
    def _refuse(self, path: Any, *args: Any, **kwargs: Any) -> None:
        raise read_only(self._nvr(self._strip_protocol(path if isinstance(path, str) else str(path))))

    mkdir = makedirs = rmdir = _rm = rm = touch = pipe_file = put_file = _refuse  # type: ignore[assignment]

    def cp_file(self, path1: str, path2: str, **kwargs: Any) -> None:
        raise read_only(self._nvr(self._strip_protocol(path2)))

    def mv(self, path1: Any, path2: Any, **kwargs: Any) -> None:
        raise read_only(self._nvr(self._strip_protocol(path1 if isinstance(path1, str) else str(path1))))
