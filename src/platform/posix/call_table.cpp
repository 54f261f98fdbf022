#include "platform/posix/call_table.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qv::platform::posix {
namespace {

// Both paths resolve as in plain rename; the flag makes an existing target an error instead of
// replacing it.
int renameNoReplace(const char *from, const char *to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// ::open is variadic, so this wrapper gives it the fixed signature the table's pointer needs.
int openFile(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// EIO is an error the file code neither retries, as readFile does EINTR, nor answers with a
// fallback, as renamePath does EINVAL.
template <typename R>
R failWith(R result, int error = EIO) {
    errno = error;
    return result;
}

}  // namespace

// Entries are matched to CallTable by position, so both lists must keep the same order. Neighbours
// of one type, such as rename and link, would swap without a compile error.
const CallTable calls = {
    {std::malloc, [](std::size_t) -> void * { return failWith<void *>(nullptr); }},
    {openFile, [](const char *, int, mode_t) { return failWith(-1); }},
    {::read, [](int, void *, std::size_t) { return failWith<ssize_t>(-1); }},
    {::pread, [](int, void *, std::size_t, off_t) { return failWith<ssize_t>(-1); }},
    {::write, [](int, const void *, std::size_t) { return failWith<ssize_t>(-1); }},
    {::lseek, [](int, off_t, int) { return failWith<off_t>(-1); }},
    {::fstat, [](int, struct stat *) { return failWith(-1); }},
    {::stat, [](const char *, struct stat *) { return failWith(-1); }},
    {::fstatat, [](int, const char *, struct stat *, int) { return failWith(-1); }},
    // Refused as a file system without the no-replace flag refuses it, so that an injected
    // failure also leads through the fallback.
    {renameNoReplace, [](const char *, const char *) { return failWith(-1, EINVAL); }},
    {::rename, [](const char *, const char *) { return failWith(-1); }},
    {::link, [](const char *, const char *) { return failWith(-1); }},
    {::lstat, [](const char *, struct stat *) { return failWith(-1); }},
    {::unlink, [](const char *) { return failWith(-1); }},
    {::mkdir, [](const char *, mode_t) { return failWith(-1); }},
    {::rmdir, [](const char *) { return failWith(-1); }},
    {::opendir, [](const char *) { return failWith<DIR *>(nullptr); }},
    {::readdir, [](DIR *) { return failWith<dirent *>(nullptr); }},
    {::readlink, [](const char *, char *, std::size_t) { return failWith<ssize_t>(-1); }},
    {::dlopen, [](const char *, int) { return failWith<void *>(nullptr); }},
    {::dlsym, [](void *, const char *) { return failWith<void *>(nullptr); }},
};

}  // namespace qv::platform::posix
