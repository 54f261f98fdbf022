// Local files on POSIX: open(2) and friends. POSIX has no share-deny, so other openers may read,
// write, rename and delete a file while a handle holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/call_table.h"

namespace qv::platform {

using namespace posix;

// A file handle is the descriptor plus one, so that descriptor 0 is a file and 0 is none.
static int descriptorOf(FileHandle file) { return static_cast<int>(file - 1); }

namespace {

// What an open descriptor is, as far as the open needs to know: a directory is refused, and a
// stream (a pipe, a terminal: anything but a regular file, as far as the stat tells) loses the
// no-wait flag of the open.
enum class Opened { Directory, Positional, Stream, Unknown };

// A positional read of no bytes answers in half the time of a stat: nothing for a file read at
// positions (a regular file; also a disk or a seekable device), EISDIR for a directory. Anything
// else (a pipe or terminal refuses positions, a write-only descriptor reads nothing) leaves the
// question to the stat. errno is left as the open left it.
Opened peek(int fd) {
    const int error = errno;
    char none;
    const ssize_t n = osPread(fd, &none, 0, 0);
    const bool directory = n < 0 && errno == EISDIR;
    errno = error;
    if (n == 0) return Opened::Positional;
    return directory ? Opened::Directory : Opened::Unknown;
}

// The stat's exact answer (a regular file is read at positions); Unknown when it fails.
Opened stated(int fd) {
    struct stat st;
    if (osFstat(fd, &st) != 0) return Opened::Unknown;
    if (S_ISDIR(st.st_mode)) return Opened::Directory;
    return S_ISREG(st.st_mode) ? Opened::Positional : Opened::Stream;
}

}  // namespace

FileHandle openFile(const char *path, Access access, Disposition disposition, bool inheritable) noexcept {
    int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    if (disposition == Disposition::CreateAlways) flags |= O_CREAT | O_TRUNC;
    if (disposition == Disposition::OpenAlways) flags |= O_CREAT;
    if (!inheritable) flags |= O_CLOEXEC;
    // Opened without waiting, so that a named pipe with no peer cannot hang the open; the flag
    // means nothing to a file read at positions and is taken off anything else once it is open.
    flags |= O_NONBLOCK;

    const int fd = osOpen(path, flags, 0666);
    if (fd < 0) return 0;
    // A write-only descriptor cannot be read even for nothing: the stat alone tells.
    Opened what = access == Access::Write ? Opened::Unknown : peek(fd);
    if (what == Opened::Unknown) what = stated(fd);
    // A directory is not a file, as on Windows; nor is a descriptor that cannot even be stated.
    if (what == Opened::Directory || what == Opened::Unknown) {
        ::close(fd);
        return 0;
    }
    if (what == Opened::Stream) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return static_cast<FileHandle>(fd) + 1;
}

bool readFile(FileHandle file, void *buffer, std::uint32_t size, std::uint32_t &done) noexcept {
    ssize_t n;
    do n = osRead(descriptorOf(file), buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    done = static_cast<std::uint32_t>(n);
    return true;
}

// Writes the whole buffer, as a write to a Windows file does; a failure after some bytes were
// written answers the bytes written so far.
bool writeFile(FileHandle file, const void *buffer, std::uint32_t size, std::uint32_t &done) noexcept {
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    done = 0;
    while (done < size) {
        const ssize_t n = osWrite(descriptorOf(file), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0;
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

bool fileSize(FileHandle file, std::int64_t &size) noexcept {
    struct stat st;
    if (osFstat(descriptorOf(file), &st) != 0) return false;
    size = st.st_size;
    return true;
}

bool seekFile(FileHandle file, std::int64_t offset, std::uint32_t origin, std::int64_t &position) noexcept {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2) return false;
    const off_t result = osLseek(descriptorOf(file), static_cast<off_t>(offset), whence[origin]);
    if (result < 0) return false;
    position = result;
    return true;
}

void closeFile(FileHandle file) noexcept { ::close(descriptorOf(file)); }

namespace {

// Without the kernel's no-replace rename a file is linked under the new name (which fails if the
// name is taken) and unlinked under the old one; the new name goes again if the old one stays.
bool moveFileByLink(const char *oldPath, const char *newPath) {
    if (osLink(oldPath, newPath) != 0) return false;
    if (osUnlink(oldPath) == 0) return true;
    const int error = errno;
    osUnlink(newPath);
    errno = error;
    return false;
}

// A directory cannot be linked: the new name is taken first by an empty directory of our own,
// which the rename then replaces; a rename can replace nothing else there but an empty directory.
bool moveDirectoryOntoPlaceholder(const char *oldPath, const char *newPath) {
    if (osMkdir(newPath, 0700) != 0) return false;
    if (osRename(oldPath, newPath) == 0) return true;
    const int error = errno;
    osRmdir(newPath);
    errno = error;
    return false;
}

}  // namespace

// Never replaces the target. File systems that refuse the no-replace flag get a fallback that
// leaves either the old name or the new one, never both.
bool renamePath(const char *oldPath, const char *newPath) noexcept {
    if (osRenameNoReplace(oldPath, newPath) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    struct stat st;
    if (osLstat(oldPath, &st) != 0) return false;
    return S_ISDIR(st.st_mode) ? moveDirectoryOntoPlaceholder(oldPath, newPath) : moveFileByLink(oldPath, newPath);
}

bool removeFile(const char *path) noexcept { return osUnlink(path) == 0; }

}  // namespace qv::platform
