"""Files of either kind of storage as Python binary file objects."""

from __future__ import annotations

import ctypes
import errno
import io
import os
import threading
import weakref
from typing import Any

from . import _records as r
from ._errors import error, read_only
from ._library import Library, library
from ._paths import PathArg, resolve
from .listing import stat

_CHUNK = 0x40000000  # the most one call moves: well inside the 32-bit counts of the module's calls
_NVR_SEEK_STEP = 0x7FFFFFFF  # the largest forward step that the library's 32-bit seek reads alike, signed or not


def _mode_word(mode: str) -> tuple[int, bool, bool, bool]:
    """The module's local mode word for a Python mode, and (readable, writable, append)."""
    if not isinstance(mode, str):
        raise TypeError(f"mode must be a str, not {type(mode).__name__}")
    kinds = set(mode)
    if len(mode) != len(kinds) or not kinds <= set("rwaxb+") or "b" not in kinds:
        raise ValueError(f"invalid mode: {mode!r} (quelvar opens binary files only: 'rb', 'wb', 'ab', 'xb', with '+')")
    creating = kinds & set("rwax")
    if len(creating) != 1:
        raise ValueError(f"invalid mode: {mode!r} (exactly one of r, w, a, x)")
    kind = creating.pop()
    plus = "+" in kinds
    readable = kind == "r" or plus
    writable = kind != "r" or plus
    access = r.ACCESS_READWRITE if readable and writable else r.ACCESS_WRITE if writable else r.ACCESS_READ
    disposition = {"r": 0, "w": r.CREATE, "a": r.CREATE | r.KEEP_EXISTING, "x": r.CREATE | r.KEEP_EXISTING}[kind]
    return access | disposition | r.NO_INHERIT, readable, writable, kind == "a"


def _close_handle(lib: Library, handle: Any) -> int:
    return lib.CloseHandle(handle)


class QuelvarFile(io.RawIOBase):
    """A file opened through the module: a local file or a file on a recorder disk.

    An unbuffered binary file object (``io.RawIOBase``): ``readinto`` reads straight into the
    caller's buffer, and ``io.BufferedReader``, ``shutil.copyfileobj``, ``with``, ``seek`` and
    ``tell`` work as on a file of the platform. Recorder files are read-only. The handle is
    closed by ``close()``, by leaving a ``with`` block, or when the object is garbage-collected.
    One object may be shared between threads; its calls then take turns.
    """

    name: str
    mode: str

    def __init__(self, path: PathArg, mode: str = "rb", *, av: bool = False) -> None:
        """Open *path* in *mode*; *av* opens a recorder file as an audio-video recording."""
        super().__init__()
        self._handle: Any = None
        self._finalizer: weakref.finalize | None = None
        self._lock = threading.Lock()
        word, self._readable, self._writable, self._append = _mode_word(mode)
        target = resolve(path)
        self.name = target.text
        self.mode = mode
        self._nvr = target.nvr
        if target.nvr:
            if self._writable:
                raise read_only(target.text)
            word = r.NVR_AV if av else r.NVR_PLAIN
        elif "x" in mode and os.path.lexists(target.text):
            raise error(errno.EEXIST, target.text)
        self._lib = library()
        handle = self._lib.OpenFile(target.data, len(target.data), word)
        if not handle:
            raise self._open_failure(target.data, mode)
        self._handle = handle
        self._finalizer = weakref.finalize(self, _close_handle, self._lib, handle)
        if self._append:
            self.seek(0, os.SEEK_END)

    def _open_failure(self, data: bytes, mode: str) -> OSError:
        # The module says only that the open failed; the platform or the disk-client says why.
        if len(data) < 4:
            return error(errno.EINVAL, self.name, "the module opens no path shorter than 4 bytes")
        if self._nvr:
            reason = self._lib.reason()
            self._lib.require_client(self.name)
            try:
                entry = stat(self.name)
            except FileNotFoundError:
                return error(errno.ENOENT, self.name, reason)
            except OSError:
                return error(errno.EIO, self.name, reason)
            return error(errno.EISDIR if entry.is_dir() else errno.EIO, self.name, reason)
        path = self.name
        folder = os.path.dirname(path)
        if os.path.isdir(path):
            return error(errno.EISDIR, path)
        if not os.path.lexists(path):
            if "r" in mode or not os.path.isdir(folder):
                return error(errno.ENOENT, path)
            if not os.access(folder, os.W_OK | os.X_OK):
                return error(errno.EACCES, path)
        elif not os.access(path, (os.R_OK if self._readable else 0) | (os.W_OK if self._writable else 0)):
            return error(errno.EACCES, path)
        return error(errno.EIO, path, "the module could not open the file")

    def __repr__(self) -> str:
        state = "closed " if self.closed else ""
        return f"<{state}quelvar.QuelvarFile name={self.name!r} mode={self.mode!r}>"

    def _live(self) -> Any:
        if self._handle is None or self.closed:
            raise ValueError("I/O operation on closed file.")
        return self._handle

    # ---- io.RawIOBase ----------------------------------------------------------------------

    def readable(self) -> bool:
        self._live()
        return self._readable

    def writable(self) -> bool:
        self._live()
        return self._writable

    def seekable(self) -> bool:
        self._live()
        return True

    def readinto(self, buffer: Any) -> int:
        """Read up to ``len(buffer)`` bytes into *buffer*; 0 at the end of the file."""
        if not self._readable:
            self._live()
            raise io.UnsupportedOperation("File not open for reading")
        view = memoryview(buffer).cast("B")
        size = min(view.nbytes, _CHUNK)
        if size == 0:
            self._live()
            return 0
        target = ctypes.c_char.from_buffer(view)  # the buffer's first byte: its address goes to the module
        with self._lock:
            handle = self._live()
            got = self._lib.ReadFile(handle, ctypes.byref(target), size)
            if got == 0:
                self._check_end(handle)
        return got

    def _check_end(self, handle: Any) -> None:
        # The module answers 0 both at the end and on a failure: a failure leaves the
        # position short of the length.
        reason = self._lib.reason() if self._nvr else None
        position = self._lib.GetPosition(handle)
        length = self._lib.GetLength(handle)
        if length < 0 or position < length:
            raise error(errno.EIO, self.name, reason or "the read failed")

    def fill(self, buffer: Any) -> int:
        """Read until *buffer* is full or the file ends; answers the number of bytes read."""
        with memoryview(buffer).cast("B") as view:
            filled = 0
            while filled < view.nbytes:
                got = self.readinto(view[filled:])
                if got == 0:
                    break
                filled += got
            return filled

    def readall(self) -> bytes:
        """Read to the end of the file."""
        with self._lock:
            handle = self._live()
            left = self._lib.GetLength(handle) - self._lib.GetPosition(handle)
        data = bytearray(max(left, 0))
        del data[self.fill(data):]
        return bytes(data) + super().readall()  # and what the file grew by meanwhile

    def write(self, buffer: Any) -> int:
        """Write all of *buffer*; answers its length."""
        if not self._writable:
            self._live()
            raise io.UnsupportedOperation("File not open for writing")
        view = memoryview(buffer).cast("B")
        total = view.nbytes
        # A read-only buffer has no address that ctypes hands out: its bytes are passed instead.
        data = (buffer if isinstance(buffer, bytes) else bytes(view)) if view.readonly else None
        with self._lock:
            handle = self._live()
            if self._append:
                self._lib.SeekFile(handle, 0, r.SEEK_END)
            done = 0
            while done < total:
                size = min(total - done, _CHUNK)
                if data is None:
                    source: Any = (ctypes.c_char * size).from_buffer(view[done : done + size])
                else:
                    source = data if size == total else data[done : done + size]
                wrote = self._lib.WriteFile(handle, source, size)
                if wrote == 0:
                    raise error(errno.EIO, self.name, "the write failed")
                done += wrote
        return total

    def tell(self) -> int:
        with self._lock:
            return self._lib.GetPosition(self._live())

    def seek(self, offset: int, whence: int = os.SEEK_SET) -> int:
        """Move to *offset* from the start, the current position or the end; answers the new position."""
        with self._lock:
            handle = self._live()
            if whence == os.SEEK_SET:
                target = offset
            elif whence == os.SEEK_CUR:
                target = self._lib.GetPosition(handle) + offset
            elif whence == os.SEEK_END:
                target = self._lib.GetLength(handle) + offset
            else:
                raise ValueError(f"invalid whence ({whence}, should be 0, 1 or 2)")
            if target < 0:
                raise error(errno.EINVAL, self.name, "negative seek position")
            if self._nvr:
                self._nvr_seek(handle, target)
            elif self._lib.SeekFile(handle, target, r.SEEK_BEGIN) != target:
                raise error(errno.EINVAL, self.name, "the seek failed")
            return target

    def _nvr_seek(self, handle: Any, target: int) -> None:
        # The library seeks with 32-bit offsets: positions past 4 GiB are reached in steps.
        if target < 0xFFFFFFFF:
            self._lib.SeekFile(handle, target, r.SEEK_BEGIN)
        else:
            self._lib.SeekFile(handle, 0, r.SEEK_BEGIN)
            for step in range(target // _NVR_SEEK_STEP):
                self._lib.SeekFile(handle, _NVR_SEEK_STEP, r.SEEK_CURRENT)
            self._lib.SeekFile(handle, target % _NVR_SEEK_STEP, r.SEEK_CURRENT)
        if self._lib.GetPosition(handle) != target:
            raise error(errno.EINVAL, self.name, self._lib.reason() or "the seek failed")

    @property
    def size(self) -> int:
        """The file's length in bytes."""
        with self._lock:
            return self._lib.GetLength(self._live())

    def close(self) -> None:
        """Close the handle; further calls raise ValueError. Closing again does nothing."""
        if self.closed:
            return
        try:
            super().close()
        finally:
            with self._lock:
                finalizer, self._finalizer = self._finalizer, None
                self._handle = None
                if finalizer is not None and finalizer() not in (0, None):
                    raise error(errno.EBADF, self.name, "the module refused to close the handle")


def open(path: PathArg, mode: str = "rb", *, av: bool = False) -> QuelvarFile:  # noqa: A001 - quelvar.open
    """Open *path* through the module and answer a binary file object.

    *mode* is ``"rb"`` (the default), ``"wb"`` (create, or empty an existing file), ``"ab"``
    (create or keep, every write at the end) or ``"xb"`` (create a file that must not exist),
    each also with ``"+"`` for reading and writing. Recorder paths (``QZNVR://...``) open
    read-only; *av* opens them as audio-video recordings. Relative local paths are taken from
    the current folder.
    """
    return QuelvarFile(path, mode, av=av)
