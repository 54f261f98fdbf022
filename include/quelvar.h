/*
 * quelvar.h - the host API of the Quelvar module.
 *
 * One set of plain C calls over two kinds of storage: local files and the hard disks of a
 * network video recorder (NVR), reached through the disk-client library beside the module.
 *
 * Paths:
 *   "QZNVR://..."       an NVR path (prefix compared case-sensitively), served by the disk-client
 *   "C:\dir\file"       a local path on Windows (second character ':'), or "\\server\share\..."
 *   "/dir/file"         a local path on POSIX (absolute)
 * Paths are bytes, passed on unchanged. NVR paths name the recorder's UTF-8 names. Local paths
 * are in the platform's encoding: on POSIX the bytes of the file system (UTF-8 in practice); on
 * Windows the process's ANSI code page, which a host makes UTF-8 with the activeCodePage
 * setting of its application manifest (as quelvar.exe does) to reach every name.
 *
 * Results: open calls answer a handle or NULL; counts, lengths and positions answer 0 on failure;
 * status calls answer 0 for success and 1 for failure. Nothing is logged and no error code is set.
 *
 * Self-contained: needs only <stdint.h>; compiles as C89 with C99 integer types, C99, C11 and C++.
 */
#ifndef QUELVAR_H
#define QUELVAR_H

#include <stdint.h>

/* One calling convention for every export: the platform's default C convention. */
#if defined(_WIN32) && !defined(QUELVAR_CALL)
#  define QUELVAR_CALL __cdecl
#elif !defined(QUELVAR_CALL)
#  define QUELVAR_CALL
#endif

/* One export macro. The module's own build defines QUELVAR_BUILD (its exports are then named by a
 * .def file on Windows); a host that links the module's code statically defines QUELVAR_STATIC. */
#if defined(_WIN32)
#  if defined(QUELVAR_BUILD) || defined(QUELVAR_STATIC)
#    define QUELVAR_API
#  else
#    define QUELVAR_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define QUELVAR_API __attribute__((visibility("default")))
#else
#  define QUELVAR_API
#endif

/* Compile-time checks of every record that crosses the boundary. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  define QUELVAR_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define QUELVAR_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#  define QUELVAR_STATIC_ASSERT(cond, name) typedef char quelvar_assert_##name[(cond) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The module's own file name (the disk-client library lies beside it, QZHDC_LIBRARY_NAME). */
#if defined(_WIN32)
#  define QUELVAR_LIBRARY_NAME "Quelvar.dll"
#else
#  define QUELVAR_LIBRARY_NAME "libquelvar.so"
#endif

/* The tag of every handle and of every DiskDescriptor. */
#define IO_MAGIC 0x5901u

/* The prefix of an NVR path. The disk-client receives the path from index 7 on. */
#define QUELVAR_NVR_PREFIX "QZNVR://"
#define QUELVAR_NVR_PREFIX_LENGTH 8

/* Mode word of Quelvar_OpenFile for a local file: read bit by bit. */
#define QUELVAR_ACCESS_READ      0x0000u /* bits 0-1 = 0: read */
#define QUELVAR_ACCESS_WRITE     0x0001u /* bits 0-1 = 1: write */
#define QUELVAR_ACCESS_READWRITE 0x0002u /* bits 0-1 = 2: read and write; 3 is refused */
#define QUELVAR_ACCESS_MASK      0x0003u
#define QUELVAR_NO_INHERIT       0x0080u /* the handle is not inherited by child processes */
#define QUELVAR_CREATE           0x1000u /* create when missing; empty an existing file ... */
#define QUELVAR_KEEP_EXISTING    0x2000u /* ... unless this bit is set too: keep its content */

/* Mode word of Quelvar_OpenFile for an NVR path: a whole value. */
#define QUELVAR_NVR_PLAIN 0u /* a plain file */
#define QUELVAR_NVR_AV    1u /* an audio-video recording */

/* Seek origins. */
#define QUELVAR_SEEK_BEGIN   0u
#define QUELVAR_SEEK_CURRENT 1u
#define QUELVAR_SEEK_END     2u

/* DiskDescriptor kinds. */
#define QUELVAR_KIND_NVR   1u /* a disk of the recorder */
#define QUELVAR_KIND_LOCAL 2u /* a local drive: never opens */

#define QUELVAR_DISK_ENTRY_SIZE   80u
#define QUELVAR_VOLUME_ENTRY_SIZE 16u
#define QUELVAR_MAX_VOLUMES       32u

/* The opaque handle of an open file, search or drive. A closed handle is refused by every call
 * (the invalid-handle result), and its value is handed out again only after at least
 * QUELVAR_HANDLE_REUSE_DISTANCE other handles have been closed. Of two threads closing the same
 * handle at once exactly one closes it. */
typedef struct IOHandle IOHandle;
#define QUELVAR_HANDLE_REUSE_DISTANCE 65536u

/* The 16-byte head of a drive or volume record; payloadSize bytes follow it. */
typedef struct DiskDescriptor {
    uint32_t tag;         /* IO_MAGIC */
    uint32_t version;     /* 1 */
    uint32_t kind;        /* QUELVAR_KIND_NVR or QUELVAR_KIND_LOCAL */
    uint32_t payloadSize; /* 80 in a drive record, 16 in a volume record, 0 in a header-only answer */
} DiskDescriptor;

/* A drive record (96 bytes): the head and the disk-client's NvrDiskEntry, carried unread. */
typedef struct QuelvarDriveRecord {
    DiskDescriptor head;
    unsigned char payload[QUELVAR_DISK_ENTRY_SIZE];
} QuelvarDriveRecord;

/* A volume record (32 bytes): the head and the disk-client's NvrVolumeEntry, carried unread. */
typedef struct QuelvarVolumeRecord {
    DiskDescriptor head;
    unsigned char payload[QUELVAR_VOLUME_ENTRY_SIZE];
} QuelvarVolumeRecord;

/* One entry of an NVR directory search. link is the disk-client's address of the next entry
 * (null after the last); it is pointer-wide, so the record is 276 bytes in a 32-bit process and
 * 280 bytes in a 64-bit one. The 272 data bytes are the disk-client's (see qzhdc.h). */
typedef struct NvrFindEntry {
    struct NvrFindEntry *link;
    unsigned char data[272];
} NvrFindEntry;

/* One entry of a local directory search, in the 320-byte layout of the Win32 find record. */
typedef struct QuelvarFileTime {
    uint32_t dwLowDateTime;  /* 100-ns intervals since 1601-01-01 UTC, low half */
    uint32_t dwHighDateTime;
} QuelvarFileTime;

typedef struct QuelvarFindData {
    uint32_t dwFileAttributes; /* 0x10 directory, 0x80 normal, 0x01 read-only, ... */
    QuelvarFileTime ftCreationTime;
    QuelvarFileTime ftLastAccessTime;
    QuelvarFileTime ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    uint32_t dwReserved0;
    uint32_t dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
} QuelvarFindData;

#define QUELVAR_ATTRIBUTE_READONLY  0x01u
#define QUELVAR_ATTRIBUTE_DIRECTORY 0x10u
#define QUELVAR_ATTRIBUTE_NORMAL    0x80u

QUELVAR_STATIC_ASSERT(sizeof(DiskDescriptor) == 16, disk_descriptor_is_16_bytes);
QUELVAR_STATIC_ASSERT(sizeof(QuelvarDriveRecord) == 96, drive_record_is_96_bytes);
QUELVAR_STATIC_ASSERT(sizeof(QuelvarVolumeRecord) == 32, volume_record_is_32_bytes);
QUELVAR_STATIC_ASSERT(sizeof(NvrFindEntry) == sizeof(void *) + 272, nvr_find_entry_is_link_and_272);
QUELVAR_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(NvrFindEntry) == 276, nvr_find_entry_is_276_on_32_bit);
QUELVAR_STATIC_ASSERT(sizeof(QuelvarFindData) == 320, find_data_is_320_bytes);

/* The 15 exports, as X(name, result, parameters): the declarations below, and the function
 * pointer types Quelvar_<name>_Fn for a host that loads the module at run time (look each up as
 * "Quelvar_" #name).
 *   File calls.
 *   Search calls: entry is a QuelvarFindData for a local path, an NvrFindEntry for an NVR path.
 *   Drive calls: drives is an array of 96-byte QuelvarDriveRecord, volumes of 32-byte
 *     QuelvarVolumeRecord (room for QUELVAR_MAX_VOLUMES).
 *   Name calls on local storage ('/' separates the levels of Quelvar_CreateDirectory). */
#define QUELVAR_EXPORTS(X)                                                                       \
    X(OpenFile, IOHandle *, (const char *path, uint32_t pathLength, uint32_t mode))              \
    X(ReadFile, uint32_t, (IOHandle *handle, void *buffer, uint32_t size))                       \
    X(WriteFile, uint32_t, (IOHandle *handle, const void *buffer, uint32_t size))                \
    X(GetLength, int64_t, (IOHandle *handle))                                                    \
    X(GetPosition, int64_t, (IOHandle *handle))                                                  \
    X(SeekFile, int64_t, (IOHandle *handle, int64_t offset, uint32_t origin))                    \
    X(CloseHandle, uint32_t, (IOHandle *handle))                                                 \
    X(FindFirst, IOHandle *, (const char *path, void *entry))                                    \
    X(FindNext, uint32_t, (IOHandle *handle, void *entry))                                       \
    X(GetPhysicalDrive, uint32_t, (DiskDescriptor *header, void *drives, uint32_t *count))       \
    X(OpenPhysicalDrive, IOHandle *, (const DiskDescriptor *descriptor))                         \
    X(GetLogicVolume, uint32_t, (IOHandle *handle, DiskDescriptor *header, void *volumes,        \
                                 uint32_t *count))                                               \
    X(CreateDirectory, uint32_t, (const char *path))                                             \
    X(Rename, uint32_t, (const char *oldPath, const char *newPath))                              \
    X(Remove, uint32_t, (const char *path))

#define QUELVAR_DECLARE_EXPORT(name, result, params) QUELVAR_API result QUELVAR_CALL Quelvar_##name params;
#define QUELVAR_DECLARE_EXPORT_TYPE(name, result, params) typedef result(QUELVAR_CALL *Quelvar_##name##_Fn) params;
QUELVAR_EXPORTS(QUELVAR_DECLARE_EXPORT)
QUELVAR_EXPORTS(QUELVAR_DECLARE_EXPORT_TYPE)
#undef QUELVAR_DECLARE_EXPORT
#undef QUELVAR_DECLARE_EXPORT_TYPE

#ifdef __cplusplus
}
#endif

#endif /* QUELVAR_H */
