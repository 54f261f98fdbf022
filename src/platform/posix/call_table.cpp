#include "platform/posix/call_table.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qv::platform::posix {
namespace {

// Renames without ever replacing the target. Where the file system lacks the kernel's no-replace
// rename, a file is linked under the new name and unlinked under the old one (the link fails if
// the name is taken); a directory is renamed only when nothing bears the new name.
int renameNoReplace(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    struct stat st;
    if (::lstat(from, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from, to) != 0) return -1;
        return ::unlink(from);
    }
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

int openFile(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

template <typename R>
R failWith(R result) {
    errno = EIO;
    return result;
}

}  // namespace

const CallTable calls = {
    {"malloc", std::malloc, [](std::size_t) -> void * { return failWith<void *>(nullptr); }},
    {"open", openFile, [](const char *, int, mode_t) { return failWith(-1); }},
    {"read", ::read, [](int, void *, std::size_t) { return failWith<ssize_t>(-1); }},
    {"write", ::write, [](int, const void *, std::size_t) { return failWith<ssize_t>(-1); }},
    {"lseek", ::lseek, [](int, off_t, int) { return failWith<off_t>(-1); }},
    {"fstat", ::fstat, [](int, struct stat *) { return failWith(-1); }},
    {"stat", ::stat, [](const char *, struct stat *) { return failWith(-1); }},
    {"fstatat", ::fstatat, [](int, const char *, struct stat *, int) { return failWith(-1); }},
    {"renameNoReplace", renameNoReplace, [](const char *, const char *) { return failWith(-1); }},
    {"unlink", ::unlink, [](const char *) { return failWith(-1); }},
    {"mkdir", ::mkdir, [](const char *, mode_t) { return failWith(-1); }},
    {"opendir", ::opendir, [](const char *) { return failWith<DIR *>(nullptr); }},
    {"readdir", ::readdir, [](DIR *) { return failWith<dirent *>(nullptr); }},
    {"readlink", ::readlink, [](const char *, char *, std::size_t) { return failWith<ssize_t>(-1); }},
    {"dlopen", ::dlopen, [](const char *, int) { return failWith<void *>(nullptr); }},
    {"dlsym", ::dlsym, [](void *, const char *) { return failWith<void *>(nullptr); }},
};

}  // namespace qv::platform::posix
