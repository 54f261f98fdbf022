"""The calls on local names: a chain of folders, rename and remove.

Recorder disks are read-only: every one of these raises for a ``QZNVR://`` path.
"""

from __future__ import annotations

import errno
import os

from ._errors import error, read_only
from ._library import library
from ._paths import PathArg, Target, encode, resolve


def _local(path: PathArg) -> Target:
    target = resolve(path)
    if target.nvr:
        raise read_only(target.text)
    return target


def _platform_failure(path: str) -> OSError | None:
    try:
        os.lstat(path)
    except OSError as failure:
        return failure
    return None


def mkdir(path: PathArg, parents: bool = True, exist_ok: bool = True) -> None:
    """Create the folder *path*, and with *parents* every missing folder above it.

    Folders that exist already are kept. With ``parents=False`` the folder above must exist
    (else ``FileNotFoundError``); with ``exist_ok=False`` an existing *path* raises
    ``FileExistsError``. A file in the way raises ``FileExistsError`` or ``NotADirectoryError``.
    """
    target = _local(path)
    parent = os.path.dirname(target.text)
    if not parents and not os.path.isdir(parent):
        raise error(errno.ENOENT, target.text)
    if not exist_ok and os.path.lexists(target.text):
        raise error(errno.EEXIST, target.text)
    # The module separates the levels by '/' only.
    levels = target.text.replace(os.sep, "/") if os.sep != "/" else target.text
    if library().CreateDirectory(encode(levels, False)) == 0:
        return
    # A level could be neither made nor found: say which and why.
    level = target.text
    while not os.path.lexists(level) and os.path.dirname(level) != level:
        level = os.path.dirname(level)
    if os.path.lexists(level) and not os.path.isdir(level):
        raise error(errno.EEXIST if level == target.text else errno.ENOTDIR, target.text)
    if not os.access(level, os.W_OK | os.X_OK):
        raise error(errno.EACCES, target.text)
    raise error(errno.EIO, target.text, "the module could not create the folder")


def rename(source: PathArg, destination: PathArg) -> None:
    """Rename the file or folder *source* to *destination*, which must not exist.

    An existing *destination* is never replaced: ``FileExistsError``.
    """
    old, new = _local(source), _local(destination)
    if library().Rename(old.data, new.data) == 0:
        return
    missing = _platform_failure(old.text)
    if missing is not None:
        raise error(missing.errno or errno.EIO, old.text, None, new.text)
    if os.path.lexists(new.text):
        raise error(errno.EEXIST, old.text, None, new.text)
    if not os.path.isdir(os.path.dirname(new.text)):
        raise error(errno.ENOENT, old.text, None, new.text)
    raise error(errno.EACCES, old.text, "the module could not rename it", new.text)


def remove(path: PathArg) -> None:
    """Remove the file *path* (not a folder: ``IsADirectoryError``)."""
    target = _local(path)
    if library().Remove(target.data) == 0:
        return
    missing = _platform_failure(target.text)
    if missing is not None:
        raise error(missing.errno or errno.EIO, target.text)
    if os.path.isdir(target.text):
        raise error(errno.EISDIR, target.text)
    raise error(errno.EACCES, target.text, "the module could not remove it")
