"""Quelvar in Python: local files and the hard disks of a network video recorder.

The package calls the Quelvar module (``libquelvar.so``, ``Quelvar.dll``) through ctypes, on
its 15 exported calls only. Paths beginning with ``QZNVR://`` name the recorder's disks
(``QZNVR://hd0/p1/ch01/rec.264``); every other path is local::

    import quelvar, shutil

    for disk in quelvar.disks():
        print(disk.name, [volume.path for volume in disk.volumes])
    with quelvar.open("QZNVR://hd0/p1/ch01/rec.264") as source, open("rec.264", "wb") as copy:
        shutil.copyfileobj(source, copy, 1 << 20)

With fsspec installed the recorder is also the file system ``qznvr``:
``fsspec.open("qznvr://hd0/p1/ch01/rec.264")``.
"""

from __future__ import annotations

from ._library import library_path
from .disks import Disk, Volume, disks
from .files import QuelvarFile, open
from .listing import Entry, Kind, ScandirIterator, listdir, scandir, stat
from .names import mkdir, remove, rename

__version__ = "1.0.0"

__all__ = [
    "Disk",
    "Entry",
    "Kind",
    "QuelvarFile",
    "ScandirIterator",
    "Volume",
    "disks",
    "library_path",
    "listdir",
    "mkdir",
    "open",
    "remove",
    "rename",
    "scandir",
    "stat",
]


def _register_with_fsspec() -> None:
    # The package's entry point registers the protocol where package metadata is installed;
    # this covers an install without it. The class is imported only when fsspec needs it.
    try:
        from fsspec.registry import register_implementation
    except ImportError:
        return
    register_implementation("qznvr", "quelvar.filesystem.QuelvarFileSystem", clobber=True)


_register_with_fsspec()
