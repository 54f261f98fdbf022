"""The records and constants of the module's C header, as ctypes structures.

Every layout here mirrors include/quelvar.h (the records the module's calls take) and, for the
payloads the module carries unread, include/qzhdc.h (the reference disk-client's records).
``SIZES`` holds the sizes the headers assert; the package's tests compile the headers against
these layouts for 32- and 64-bit targets.
"""

from __future__ import annotations

import ctypes
from ctypes import Structure, c_char, c_ubyte, c_uint16, c_uint32, c_uint64

IO_MAGIC = 0x5901

NVR_PREFIX = "QZNVR://"

# The mode word of Quelvar_OpenFile: bits for a local file, whole values for an NVR file.
ACCESS_READ = 0x0000
ACCESS_WRITE = 0x0001
ACCESS_READWRITE = 0x0002
NO_INHERIT = 0x0080
CREATE = 0x1000
KEEP_EXISTING = 0x2000
NVR_PLAIN = 0
NVR_AV = 1

SEEK_BEGIN = 0
SEEK_CURRENT = 1
SEEK_END = 2

KIND_NVR = 1
KIND_LOCAL = 2

DISK_ENTRY_SIZE = 80
VOLUME_ENTRY_SIZE = 16
MAX_VOLUMES = 32

ATTRIBUTE_READONLY = 0x01
ATTRIBUTE_DIRECTORY = 0x10
ATTRIBUTE_NORMAL = 0x80

# NvrDiskEntry.tableKind, NvrVolumeEntry.fsKind and NvrEntryInfo.kind of the reference disk-client.
TABLE_KINDS = {0: "none", 1: "mbr", 2: "gpt"}
FS_KINDS = {0: "unknown", 2: "ext2", 3: "ext3", 4: "ext4"}
ENTRY_FILE = 1
ENTRY_DIRECTORY = 2
ENTRY_SYMLINK = 3
ENTRY_DISK = 4
ENTRY_VOLUME = 5
ENTRY_OTHER = 6


class IOHandle(Structure):
    """The module's opaque handle; only pointers to it are ever used."""


class DiskDescriptor(Structure):
    _fields_ = [
        ("tag", c_uint32),
        ("version", c_uint32),
        ("kind", c_uint32),
        ("payloadSize", c_uint32),
    ]


class QuelvarDriveRecord(Structure):
    _fields_ = [("head", DiskDescriptor), ("payload", c_ubyte * DISK_ENTRY_SIZE)]


class QuelvarVolumeRecord(Structure):
    _fields_ = [("head", DiskDescriptor), ("payload", c_ubyte * VOLUME_ENTRY_SIZE)]


def _nvr_find_entry(pointer_size: int) -> type[Structure]:
    """NvrFindEntry for a process whose pointers are *pointer_size* bytes wide."""
    link = {4: c_uint32, 8: c_uint64}[pointer_size]
    return type(
        f"NvrFindEntry{pointer_size * 8}",
        (Structure,),
        {"_fields_": [("link", link), ("data", c_ubyte * 272)]},
    )


NvrFindEntry32 = _nvr_find_entry(4)
NvrFindEntry64 = _nvr_find_entry(8)
#: The layout of this process: its ``link`` is pointer-wide.
NvrFindEntry = NvrFindEntry64 if ctypes.sizeof(ctypes.c_void_p) == 8 else NvrFindEntry32


class QuelvarFileTime(Structure):
    _fields_ = [("dwLowDateTime", c_uint32), ("dwHighDateTime", c_uint32)]


class QuelvarFindData(Structure):
    _fields_ = [
        ("dwFileAttributes", c_uint32),
        ("ftCreationTime", QuelvarFileTime),
        ("ftLastAccessTime", QuelvarFileTime),
        ("ftLastWriteTime", QuelvarFileTime),
        ("nFileSizeHigh", c_uint32),
        ("nFileSizeLow", c_uint32),
        ("dwReserved0", c_uint32),
        ("dwReserved1", c_uint32),
        ("cFileName", c_char * 260),
        ("cAlternateFileName", c_char * 14),
    ]


class NvrDiskEntry(Structure):
    _fields_ = [
        ("index", c_uint32),
        ("sectorSize", c_uint32),
        ("sizeLow", c_uint32),
        ("sizeHigh", c_uint32),
        ("volumeCount", c_uint32),
        ("tableKind", c_uint32),
        ("identity", c_uint32),
        ("reserved", c_uint32),
        ("name", c_char * 16),
        ("label", c_char * 32),
    ]


class NvrVolumeEntry(Structure):
    _fields_ = [
        ("number", c_uint32),
        ("fsKind", c_uint32),
        ("sizeLow", c_uint32),
        ("sizeHigh", c_uint32),
    ]


class NvrEntryInfo(Structure):
    _fields_ = [
        ("sizeLow", c_uint32),
        ("sizeHigh", c_uint32),
        ("mtime", c_uint32),
        ("kind", c_uint16),
        ("permissions", c_uint16),
        ("name", c_char * 256),
    ]


#: The sizes the headers assert, by record (NvrFindEntry by pointer width).
SIZES: dict[str, int] = {
    "DiskDescriptor": 16,
    "QuelvarDriveRecord": 96,
    "QuelvarVolumeRecord": 32,
    "NvrFindEntry32": 276,
    "NvrFindEntry64": 280,
    "QuelvarFindData": 320,
    "NvrDiskEntry": DISK_ENTRY_SIZE,
    "NvrVolumeEntry": VOLUME_ENTRY_SIZE,
    "NvrEntryInfo": 272,
}


def _check_sizes() -> None:
    for name, size in SIZES.items():
        actual = ctypes.sizeof(globals()[name])
        if actual != size:
            raise ImportError(f"quelvar: {name} is {actual} bytes here, the header says {size}")


_check_sizes()
