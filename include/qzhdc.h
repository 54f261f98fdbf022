/*
 * qzhdc.h - the contract of the disk-client library (QZDiskClient.dll / libqzdiskclient.so).
 *
 * The module binds the library's 16 entry points by name; QZHDC_ENTRY_POINTS lists them once,
 * in table order, with their result and parameter types, so that the names, the function types
 * and the module's table slots all come from the same list.
 *
 * Handles are opaque 32-bit values, 0 meaning failure. A remote path is the host's NVR path from
 * index 7 on: "QZNVR://hd0/p1/dir/file" reaches the library as "/hd0/p1/dir/file", the bare prefix
 * as "/". The reference library serves:
 *   /                  the disks hd0, hd1, ... in configuration order (QZDISKCLIENT_DISKS)
 *   /hdN               the volumes p1, p2, ... of disk N (by partition number)
 *   /hdN/pM/dir/file   a file inside the file system of that volume
 * The last component of a search path may hold '*' and '?'; a directory path, with or without a
 * trailing slash or slash-asterisk, lists that directory. Listings leave out "." and "..": a host
 * shows names, and no path may hold them. A path naming a file lists that one entry.
 *
 * On a damaged volume the reference library serves what it can read: a listing leaves out the
 * entries of a damaged directory block and entries whose inode is damaged, a name is looked for in
 * the directory's blocks when its hash index misses it or is damaged, and a file is refused when
 * its size is more than its inode can address or its inline data lies outside its place. The
 * reason is in QZHDC_LastErrorText.
 *
 * The reference library never writes to a disk. Two environment variables, read at every call
 * like QZDISKCLIENT_DISKS, change how it reads a volume:
 *   QZDISKCLIENT_JOURNAL=ignore    read a volume whose journal needs recovery as it stands. By
 *                                  default the journal's committed transactions are replayed in
 *                                  memory; a journal that cannot be replayed leaves the volume as
 *                                  it stands, and QZHDC_LastErrorText says why after a call that
 *                                  succeeds.
 *   QZDISKCLIENT_CHECKSUMS=ignore  read metadata whose checksum does not match. By default such a
 *                                  structure fails the call that needs it, and QZHDC_LastErrorText
 *                                  names the structure and its block.
 *
 * The record layouts below are the reference library's; the module carries them unread.
 */
#ifndef QZHDC_H
#define QZHDC_H

#include <stdint.h>
#include "quelvar.h"

/* One calling convention for every entry point. */
#if defined(_WIN32) && !defined(QZHDC_CALL)
#  define QZHDC_CALL __cdecl
#elif !defined(QZHDC_CALL)
#  define QZHDC_CALL
#endif

/* One export macro. A disk-client library's own build defines QZHDC_BUILD (its exports are then
 * named by a .def file on Windows), a static link of one QZHDC_STATIC. */
#if defined(_WIN32)
#  if defined(QZHDC_BUILD) || defined(QZHDC_STATIC)
#    define QZHDC_API
#  else
#    define QZHDC_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define QZHDC_API __attribute__((visibility("default")))
#else
#  define QZHDC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's file name beside the module. */
#if defined(_WIN32)
#  define QZHDC_LIBRARY_NAME "QZDiskClient.dll"
#else
#  define QZHDC_LIBRARY_NAME "libqzdiskclient.so"
#endif

/* Partition table kinds of NvrDiskEntry.tableKind. */
#define QZHDC_TABLE_NONE 0u /* the whole disk holds one file system */
#define QZHDC_TABLE_MBR  1u
#define QZHDC_TABLE_GPT  2u

/* One hard disk (80 bytes), filled by QZHDC_GetHardDiskList and handed back to QZHDC_OpenHardDisk. */
typedef struct NvrDiskEntry {
    uint32_t index;        /* position in the configuration: hd0 is 0 */
    uint32_t sectorSize;   /* bytes per sector of the partition table */
    uint32_t sizeLow;      /* size of the disk in bytes, low half */
    uint32_t sizeHigh;     /* and high half */
    uint32_t volumeCount;  /* number of volumes found */
    uint32_t tableKind;    /* QZHDC_TABLE_* */
    uint32_t identity;     /* checksum of the source's name and size: tells a stale entry */
    uint32_t reserved;
    char name[16];         /* "hd0", zero-terminated */
    char label[32];        /* last component of the image or device name, then " (model)" for a device
                              whose platform names its model; zero-terminated, may be cut */
} NvrDiskEntry;

/* File system kinds of NvrVolumeEntry.fsKind. */
#define QZHDC_FS_UNKNOWN 0u
#define QZHDC_FS_EXT2    2u
#define QZHDC_FS_EXT3    3u
#define QZHDC_FS_EXT4    4u

/* One logical volume of an open disk (16 bytes), filled by QZHDC_GetDriverList. */
typedef struct NvrVolumeEntry {
    uint32_t number;  /* partition number: the volume is "p<number>" */
    uint32_t fsKind;  /* QZHDC_FS_* */
    uint32_t sizeLow; /* size of the volume in bytes */
    uint32_t sizeHigh;
} NvrVolumeEntry;

/* Entry kinds of NvrEntryInfo.kind. */
#define QZHDC_ENTRY_FILE      1u
#define QZHDC_ENTRY_DIRECTORY 2u
#define QZHDC_ENTRY_SYMLINK   3u
#define QZHDC_ENTRY_DISK      4u /* an entry of "/" */
#define QZHDC_ENTRY_VOLUME    5u /* an entry of "/hdN" */
#define QZHDC_ENTRY_OTHER     6u

/* The 272 data bytes of an NvrFindEntry, as the reference library fills them. */
typedef struct NvrEntryInfo {
    uint32_t sizeLow;      /* size in bytes */
    uint32_t sizeHigh;
    uint32_t mtime;        /* last modification, seconds since 1970-01-01 UTC */
    uint16_t kind;         /* QZHDC_ENTRY_* */
    uint16_t permissions;  /* the file system's permission bits (0 for disks and volumes) */
    char name[256];        /* the entry's name, zero-terminated */
} NvrEntryInfo;

QUELVAR_STATIC_ASSERT(sizeof(NvrDiskEntry) == QUELVAR_DISK_ENTRY_SIZE, nvr_disk_entry_is_80_bytes);
QUELVAR_STATIC_ASSERT(sizeof(NvrVolumeEntry) == QUELVAR_VOLUME_ENTRY_SIZE, nvr_volume_entry_is_16_bytes);
QUELVAR_STATIC_ASSERT(sizeof(NvrEntryInfo) == 272, nvr_entry_info_is_272_bytes);

/*
 * The 16 entry points, in table order: X(name, result type, parameter list).
 *   GetHardDiskList       array null: the number of disks into *count; else fill at most *count
 *                         zeroed entries, their number into *count. 0 = done.
 *   OpenHardDisk          an entry as GetHardDiskList filled it -> disk handle.
 *   OpenHardDiskByRName   a remote path "/hdN" -> disk handle.
 *   OpenHardDiskByDir     a remote path of a directory inside a disk -> that disk's handle.
 *   GetDriverList         disk handle, room for 32 entries -> at most 32 filled, number in *count. 0 = done.
 *   GetDriverListByRName  as GetDriverList, the disk named by a remote path "/hdN".
 *   OpenFindFileByRName   remote path -> search handle.
 *   GetFindFile           search handle, first entry out; the chain stays valid until the close. 0 = done.
 *   OpenFileByRName       remote path -> file handle.
 *   OpenAVFileByRName     remote path of a recording -> file handle.
 *   ReadFile              bytes read at the current position (at most size); negative = failure.
 *   WriteFile             always fails (-1): the library serves recorder disks read-only.
 *   GetFileLength         the length; negative = failure.
 *   GetFileCurrentPosition  the position; negative = failure.
 *   SeekFile              origin 0: offset from the start, unsigned (0 to 4 GiB - 1); origin 1
 *                         (from the position) and 2 (from the end): offset signed (-2 GiB to
 *                         2 GiB - 1), so Seek(-10, 2) is 10 bytes before the end.
 *                         -> the new position (its low 32 bits from 4 GiB on; GetFileCurrentPosition
 *                         gives all 64); 0xFFFFFFFF = failure (or a position whose low half is that),
 *                         and a failed seek (another origin, a position before the start) leaves
 *                         the position as it was. A position past the end is kept; reads there give
 *                         0 bytes.
 *   CloseHandle           a disk, search or file handle. 0 = closed, 1 = not a live handle.
 *
 * Handles of the reference library: values are handed out in turn, so a closed handle's value
 * comes back only after 4,294,967,295 further opens (until then it answers "not a live handle");
 * up to 16,777,216 handles of every kind may be open at once.
 */
#define QZHDC_ENTRY_POINTS(X)                                                                \
    X(GetHardDiskList, uint32_t, (NvrDiskEntry * array, uint32_t * count))                   \
    X(OpenHardDisk, uint32_t, (const NvrDiskEntry *disk))                                    \
    X(OpenHardDiskByRName, uint32_t, (const char *remotePath))                               \
    X(OpenHardDiskByDir, uint32_t, (const char *remotePath))                                 \
    X(GetDriverList, uint32_t, (uint32_t disk, NvrVolumeEntry * area, uint32_t * count))      \
    X(GetDriverListByRName, uint32_t, (const char *remotePath, NvrVolumeEntry *area, uint32_t *count)) \
    X(OpenFindFileByRName, uint32_t, (const char *remotePath))                               \
    X(GetFindFile, uint32_t, (uint32_t search, NvrFindEntry * first))                        \
    X(OpenFileByRName, uint32_t, (const char *remotePath))                                   \
    X(OpenAVFileByRName, uint32_t, (const char *remotePath))                                 \
    X(ReadFile, int32_t, (uint32_t file, void *buffer, uint32_t size))                       \
    X(WriteFile, int32_t, (uint32_t file, const void *buffer, uint32_t size))                \
    X(GetFileLength, int64_t, (uint32_t file))                                               \
    X(GetFileCurrentPosition, int64_t, (uint32_t file))                                      \
    X(SeekFile, uint32_t, (uint32_t file, uint32_t offset, uint32_t origin))                 \
    X(CloseHandle, uint32_t, (uint32_t handle))

/* Function types QZHDC_<name>_Fn and declarations of the exports QZHDC_<name>. */
#define QZHDC_DECLARE_TYPE(name, result, params) typedef result(QZHDC_CALL *QZHDC_##name##_Fn) params;
#define QZHDC_DECLARE_EXPORT(name, result, params) QZHDC_API result QZHDC_CALL QZHDC_##name params;
QZHDC_ENTRY_POINTS(QZHDC_DECLARE_TYPE)
QZHDC_ENTRY_POINTS(QZHDC_DECLARE_EXPORT)
#undef QZHDC_DECLARE_TYPE
#undef QZHDC_DECLARE_EXPORT

#define QZHDC_ENTRY_POINT_COUNT 16

/* Not one of the 16: why the last call of the calling thread failed, as text for people. After a
 * call that succeeded it is "", except the search and first-entry calls of a listing that left out
 * entries it could not read from a damaged volume (they give the first such reason) and a call on
 * a volume that is read as it stands rather than as the recovery of its journal would leave it
 * (see QZDISKCLIENT_JOURNAL above). The text stays valid until that thread's next call. Only the
 * reference library has it; look it up by name. */
QZHDC_API const char *QZHDC_CALL QZHDC_LastErrorText(void);
typedef const char *(QZHDC_CALL *QZHDC_LastErrorText_Fn)(void);

/* Not one of the 16 either: where a volume ("/hdN/pM") lies on its disk and what its partition
 * table and file system say of it, for listings of volumes such as mmls gives. 0 = done. Only
 * the reference library has it; look it up by name. */
typedef struct NvrVolumeDetails {
    uint32_t number;            /* the partition number: the volume is "p<number>" */
    uint32_t mbrType;           /* MBR: the entry's type byte (0x83 Linux); 0 otherwise */
    uint32_t sectorSize;        /* bytes per sector of the partition table */
    uint32_t reserved;
    uint64_t start;             /* bytes from the start of the disk */
    uint64_t size;              /* bytes */
    uint8_t typeGuid[16];       /* GPT: the partition type GUID as stored on disk; zeros otherwise */
    uint8_t partitionGuid[16];  /* GPT: the partition's own GUID as stored; zeros otherwise */
    uint8_t fsUuid[16];         /* the ext file system's UUID; zeros when the volume holds none */
} NvrVolumeDetails;
QUELVAR_STATIC_ASSERT(sizeof(NvrVolumeDetails) == 80, nvr_volume_details_is_80_bytes);
QZHDC_API uint32_t QZHDC_CALL QZHDC_GetVolumeDetails(const char *remotePath, NvrVolumeDetails *details);
typedef uint32_t(QZHDC_CALL *QZHDC_GetVolumeDetails_Fn)(const char *remotePath, NvrVolumeDetails *details);

#ifdef __cplusplus
}
#endif

#endif /* QZHDC_H */
