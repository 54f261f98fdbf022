"""The recorder's disks and their volumes."""

from __future__ import annotations

import ctypes
import errno
from dataclasses import dataclass

from . import _records as r
from ._errors import error
from ._library import Library, library


@dataclass(frozen=True, slots=True)
class Volume:
    """One logical volume of a disk: ``QZNVR://hd0/p1`` is volume 1 of disk 0."""

    number: int
    name: str
    path: str
    filesystem: str  # "ext2", "ext3", "ext4" or "unknown"
    size: int


@dataclass(frozen=True, slots=True)
class Disk:
    """One hard disk that the disk-client serves, with its volumes.

    *problem* is the disk-client's reason when the disk could not be opened (its volumes are
    then unknown and empty).
    """

    index: int
    name: str
    path: str
    label: str
    size: int
    sector_size: int
    table: str  # "none", "mbr" or "gpt"
    identity: int
    volumes: tuple[Volume, ...]
    problem: str | None = None


def disks() -> list[Disk]:
    """The disks the disk-client library sees, in its order, each with its volumes.

    The records are read in the reference disk-client's layout (include/qzhdc.h). Raises
    ``FileNotFoundError`` when no disk-client library lies beside the module.
    """
    lib = library()
    header = r.DiskDescriptor()
    count = ctypes.c_uint32(0)
    if lib.GetPhysicalDrive(ctypes.byref(header), None, ctypes.byref(count)) != 0:
        return _no_disks(lib)
    records = (r.QuelvarDriveRecord * max(count.value, 1))()
    if count.value == 0 or lib.GetPhysicalDrive(None, records, ctypes.byref(count)) != 0:
        return _no_disks(lib)
    return [_disk(lib, records[i]) for i in range(count.value)]


def _no_disks(lib: Library) -> list[Disk]:
    # The module answers 1 both when there is no disk and when the listing failed.
    lib.require_client(r.NVR_PREFIX)
    reason = lib.reason()
    if reason:
        raise error(errno.EIO, r.NVR_PREFIX, reason)
    return []


def _disk(lib: Library, record: r.QuelvarDriveRecord) -> Disk:
    entry = r.NvrDiskEntry.from_buffer_copy(record.payload)
    name = entry.name.decode("utf-8", "replace")
    path = r.NVR_PREFIX + name
    volumes: list[Volume] = []
    problem = None
    drive = lib.OpenPhysicalDrive(ctypes.byref(record.head))
    if not drive:
        problem = lib.reason() or "the disk does not open"
    else:
        try:
            area = (r.QuelvarVolumeRecord * r.MAX_VOLUMES)()
            count = ctypes.c_uint32(r.MAX_VOLUMES)
            if lib.GetLogicVolume(drive, None, area, ctypes.byref(count)) != 0:
                problem = lib.reason() or "its volumes could not be listed"
                count.value = 0
            for record_ in area[: min(count.value, r.MAX_VOLUMES)]:
                volume = r.NvrVolumeEntry.from_buffer_copy(record_.payload)
                volumes.append(
                    Volume(
                        volume.number,
                        f"p{volume.number}",
                        f"{path}/p{volume.number}",
                        r.FS_KINDS.get(volume.fsKind, "unknown"),
                        (volume.sizeHigh << 32) | volume.sizeLow,
                    )
                )
        finally:
            lib.CloseHandle(drive)
    return Disk(
        entry.index,
        name,
        path,
        entry.label.decode("utf-8", "replace"),
        (entry.sizeHigh << 32) | entry.sizeLow,
        entry.sectorSize,
        r.TABLE_KINDS.get(entry.tableKind, "unknown"),
        entry.identity,
        tuple(volumes),
        problem,
    )
