// The POSIX calls the module makes, through one table (see platform/call_table.h).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/call_table.h"

namespace qv::platform::posix {

// Each entry holds two pointers of one signature, so either can be called with the same arguments.
// Calls made outside the table, such as ::close in closeFile, take nothing off the countdown and
// do not shift which call is the Nth.
struct CallTable {
    PlatformCall<void *(*)(std::size_t)> malloc;
    // The mode is part of the signature, so callers pass it even when the flags create nothing.
    PlatformCall<int (*)(const char *, int, mode_t)> open;
    PlatformCall<ssize_t (*)(int, void *, std::size_t)> read;
    PlatformCall<ssize_t (*)(int, void *, std::size_t, off_t)> pread;
    PlatformCall<ssize_t (*)(int, const void *, std::size_t)> write;
    PlatformCall<off_t (*)(int, off_t, int)> lseek;
    PlatformCall<int (*)(int, struct stat *)> fstat;
    PlatformCall<int (*)(const char *, struct stat *)> stat;
    PlatformCall<int (*)(int, const char *, struct stat *, int)> fstatat;
    // Takes only the two paths; the no-replace flag is fixed inside the function the table holds.
    PlatformCall<int (*)(const char *, const char *)> renameNoReplace;
    // This one can replace its target, so renamePath reaches it only after making an empty
    // directory under the new name.
    PlatformCall<int (*)(const char *, const char *)> rename;
    PlatformCall<int (*)(const char *, const char *)> link;
    PlatformCall<int (*)(const char *, struct stat *)> lstat;
    PlatformCall<int (*)(const char *)> unlink;
    PlatformCall<int (*)(const char *, mode_t)> mkdir;
    PlatformCall<int (*)(const char *)> rmdir;
    PlatformCall<DIR *(*)(const char *)> opendir;
    // Null means the end of the directory as well as a failure; only errno, cleared before the
    // call, tells them apart.
    PlatformCall<dirent *(*)(DIR *)> readdir;
    PlatformCall<ssize_t (*)(const char *, char *, std::size_t)> readlink;
    PlatformCall<void *(*)(const char *, int)> dlopen;
    PlatformCall<void *(*)(void *, const char *)> dlsym;
};

// The table itself never changes: real or failing is chosen anew at each call, when the wrappers
// below dereference the entry.
extern const CallTable calls;

// Each call by its own name, as the callers write it.
QV_NAMED_CALL(osMalloc, malloc)
QV_NAMED_CALL(osOpen, open)
QV_NAMED_CALL(osRead, read)
QV_NAMED_CALL(osPread, pread)
QV_NAMED_CALL(osWrite, write)
QV_NAMED_CALL(osLseek, lseek)
QV_NAMED_CALL(osFstat, fstat)
QV_NAMED_CALL(osStat, stat)
QV_NAMED_CALL(osFstatat, fstatat)
QV_NAMED_CALL(osRenameNoReplace, renameNoReplace)
QV_NAMED_CALL(osRename, rename)
QV_NAMED_CALL(osLink, link)
QV_NAMED_CALL(osLstat, lstat)
QV_NAMED_CALL(osUnlink, unlink)
QV_NAMED_CALL(osMkdir, mkdir)
QV_NAMED_CALL(osRmdir, rmdir)
QV_NAMED_CALL(osOpendir, opendir)
QV_NAMED_CALL(osReaddir, readdir)
QV_NAMED_CALL(osReadlink, readlink)
QV_NAMED_CALL(osDlopen, dlopen)
QV_NAMED_CALL(osDlsym, dlsym)

}  // namespace qv::platform::posix
