"""How a caller's path becomes the bytes the module is given."""

from __future__ import annotations

import os
import posixpath
from typing import NamedTuple, Union

from ._records import NVR_PREFIX

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Target(NamedTuple):
    """A classified path: *text* as shown to people, *data* as the module is given it."""

    text: str
    data: bytes
    nvr: bool


def is_nvr(text: str) -> bool:
    """Whether *text* is an NVR path (the prefix in any case: the module's form is capitals)."""
    return text[: len(NVR_PREFIX)].upper() == NVR_PREFIX


def resolve(path: PathArg) -> Target:
    """Classify *path* and put it in the module's form.

    NVR paths get the prefix in capitals and their levels normalised (no empty, ``.`` or ``..``
    level, no trailing slash); their bytes are UTF-8, as on the recorder's file systems. Every
    other path is local and made absolute, as ``os.path.abspath`` does, in the platform's encoding.
    """
    text = os.fspath(path)
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    if "\0" in text:
        raise ValueError("embedded null character in path")
    if is_nvr(text):
        remote = posixpath.normpath("/" + text[len(NVR_PREFIX):]).lstrip("/")
        text = NVR_PREFIX + remote
        return Target(text, encode(text, True), True)
    text = os.path.abspath(text)
    return Target(text, encode(text, False), False)


def encode(text: str, nvr: bool) -> bytes:
    """A path as the module takes it: UTF-8 for the recorder, the ANSI code page or the file
    system's encoding for local storage."""
    if nvr:
        return text.encode("utf-8", "surrogateescape")
    if os.name == "nt":
        return text.encode("mbcs")
    return os.fsencode(text)


def local_name(data: bytes) -> str:
    """A local name the module delivered."""
    if os.name == "nt":
        return data.decode("mbcs", "replace")
    return os.fsdecode(data)


def nvr_name(data: bytes) -> str:
    """A recorder name the disk-client delivered (UTF-8; other bytes kept as surrogates)."""
    return data.decode("utf-8", "surrogateescape")


def join(directory: Target, name: str) -> str:
    """The path of *name* inside *directory*, in the directory's own form."""
    if directory.nvr:
        return directory.text + name if directory.text == NVR_PREFIX else directory.text + "/" + name
    return os.path.join(directory.text, name)


def split(target: Target) -> tuple[str, str]:
    """The parent folder and the last level of *target* (the parent of a disk is the root)."""
    if target.nvr:
        remote = target.text[len(NVR_PREFIX):]
        parent, _, name = remote.rpartition("/")
        return NVR_PREFIX + parent, name
    return os.path.split(target.text)
