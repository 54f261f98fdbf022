/*
 * fake_diskclient.h - a programmable disk-client library for tests.
 *
 * The double is built under the real client's file name (QZDiskClient.dll / libqzdiskclient.so,
 * SONAME libqzdiskclient.so) with the 16 entry points of qzhdc.h, into folders of its own beside
 * the build's outputs:
 *   bin/fake/                  all 16 entry points
 *   bin/fake-partial/          every other one (table order 1, 3, 5, ...: GetHardDiskList,
 *                              OpenHardDiskByRName, ...), the others absent from its exports
 *   bin/fake-without-<Name>/   all but QZHDC_<Name>
 * Every build also exports the controls below (Fake_<name>), reached by tests through
 * LoadedModule::symbolOf(kClientFile, "Fake_<name>") once the module has loaded the double.
 *
 * Every call of an entry point is recorded with its arguments, and answers what the test programmed:
 *   result      each entry point answers the next queued result (Fake_QueueResult, first in first
 *               out) or else its standing result (Fake_SetResult, 0 after Fake_Reset), cast to the
 *               entry point's result type. With Fake_SetFreshHandles the four open-by-name entry
 *               points and OpenHardDisk answer fresh handles instead of the standing result.
 *   GetHardDiskList  null array: *count = the count answer. Array: fills min(*count, held)
 *               entries from the held disks, then *count = the fill report (which may say more
 *               than was filled, to play a library that saw a disk arrive).
 *   GetDriverList  fills min(32, held) entries of the area, then *count = the report.
 *   GetFindFile    answering 0 with a chain held: copies the chain's first entry into the area;
 *               every entry's link points to the next entry of the chain, which the double keeps
 *               in its own memory until the next Fake_SetFindChain or Fake_Reset.
 *   ReadFile       answering n > 0: writes min(n, size) bytes into the buffer: the remote path
 *               that opened the handle, repeated, when the handle is one of the fresh handles;
 *               otherwise byte i is (handle + i) & 0xFF.
 * The double is safe to call from several threads at once. It keeps the first
 * FAKE_MAX_RECORDED_CALLS records; Fake_CallCount counts every call.
 */
#ifndef FAKE_DISKCLIENT_H
#define FAKE_DISKCLIENT_H

#include <stdint.h>

#include "qzhdc.h"

#if defined(_WIN32)
#  define FAKE_API /* named by the export file */
#elif defined(__GNUC__)
#  define FAKE_API __attribute__((visibility("default")))
#else
#  define FAKE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* FAKE_ENTRY_<name>: the entry point's place in table order, 0 to 15. */
#define FAKE_ENTRY_INDEX(name, result, params) FAKE_ENTRY_##name,
enum { QZHDC_ENTRY_POINTS(FAKE_ENTRY_INDEX) FAKE_ENTRY_COUNT };
#undef FAKE_ENTRY_INDEX

#define FAKE_MAX_RECORDED_CALLS 65536u
#define FAKE_MAX_PATH 260u

/* One call of an entry point, with its arguments as received. Fields the entry point has no
 * argument for are 0. */
typedef struct FakeCall {
    uint32_t entry;       /* FAKE_ENTRY_* */
    uint32_t handle;      /* the disk, search or file handle passed in */
    uint32_t size;        /* ReadFile, WriteFile: the byte count */
    uint32_t offset;      /* SeekFile: the offset as received (32 bits) */
    uint32_t origin;      /* SeekFile: the origin */
    uint32_t hasPath;     /* a path argument was given and not null */
    uint32_t hasCount;    /* a count pointer was given and not null */
    uint32_t countIn;     /* *count on entry, when hasCount */
    const void *pointer;  /* the path, array, area, record or buffer pointer, as given */
    const uint32_t *count;        /* the count pointer, as given */
    char path[FAKE_MAX_PATH];     /* a copy of the path as received, cut to FAKE_MAX_PATH - 1 */
    unsigned char record[QUELVAR_DISK_ENTRY_SIZE]; /* OpenHardDisk: the 80 bytes it was given */
} FakeCall;

/* The controls: X(name, result type, parameter list), exported as Fake_<name>. */
#define FAKE_CONTROLS(X)                                                                     \
    /* forget every call and every programmed answer */                                     \
    X(Reset, void, (void))                                                                   \
    X(SetResult, void, (uint32_t entry, int64_t value))                                      \
    X(QueueResult, void, (uint32_t entry, int64_t value))                                    \
    /* first = 0 turns fresh handles off; else opens answer first, first + 1, ... */         \
    X(SetFreshHandles, void, (uint32_t first))                                               \
    X(SetDisks, void, (const NvrDiskEntry *disks, uint32_t held, uint32_t countAnswer, uint32_t fillReport)) \
    X(SetVolumes, void, (const NvrVolumeEntry *volumes, uint32_t held, uint32_t report))    \
    X(SetFindChain, void, (const NvrFindEntry *entries, uint32_t held))                      \
    /* the double's own copy of chain entry i, null past the end */                          \
    X(FindChainEntry, const NvrFindEntry *, (uint32_t i))                                    \
    X(CallCount, uint32_t, (void))                                                           \
    X(CallCountOf, uint32_t, (uint32_t entry))                                               \
    /* copies record i into *record: 1 when there is one, else 0 */                          \
    X(Call, uint32_t, (uint32_t i, FakeCall *record))

#define FAKE_DECLARE_TYPE(name, result, params) typedef result (*Fake_##name##_Fn) params;
#define FAKE_DECLARE_EXPORT(name, result, params) FAKE_API result Fake_##name params;
FAKE_CONTROLS(FAKE_DECLARE_TYPE)
FAKE_CONTROLS(FAKE_DECLARE_EXPORT)
#undef FAKE_DECLARE_TYPE
#undef FAKE_DECLARE_EXPORT

#ifdef __cplusplus
}
#endif

#endif /* FAKE_DISKCLIENT_H */
