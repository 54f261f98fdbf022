"""Failures as OSError subclasses, with the path and the disk-client's reason."""

from __future__ import annotations

import errno
import os


def error(code: int, path: str, reason: str | None = None, path2: str | None = None) -> OSError:
    """An OSError of the subclass that *code* selects (``FileNotFoundError`` for ENOENT, ...).

    The message is the platform's text for *code*, followed by *reason* in brackets (the disk-client's own
    words for a recorder path) when there is one; *reason* is also kept as the ``reason``
    attribute.
    """
    message = os.strerror(code)
    if reason:
        message = f"{message} ({reason})"
    failure = OSError(code, message, path, None, path2) if path2 is not None else OSError(code, message, path)
    failure.reason = reason  # type: ignore[attr-defined]
    return failure


def read_only(path: str) -> OSError:
    """The failure of a change to a recorder path: the disks are served read-only."""
    return error(errno.EROFS, path, "recorder disks are read-only")

