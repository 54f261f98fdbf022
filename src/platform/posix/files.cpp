// Local files on POSIX: open(2) and friends. POSIX has no share-deny, so other openers may read,
// write, rename and delete a file while a handle holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/call_table.h"

namespace qv::platform {

using posix::calls;

// A file handle is the descriptor plus one, so that descriptor 0 is a file and 0 is none.
static int descriptorOf(FileHandle file) { return static_cast<int>(file - 1); }

void *allocate(std::size_t size) noexcept { return (*calls.malloc)(size); }

void release(void *memory) noexcept { std::free(memory); }

bool isLocalPath(const char *path) noexcept { return path[0] == '/'; }

bool isDriveLetterPath(const char *path) noexcept { return path[0] == '/'; }

FileHandle openFile(const char *path, Access access, Disposition disposition, bool inheritable) noexcept {
    int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    if (disposition == Disposition::CreateAlways) flags |= O_CREAT | O_TRUNC;
    if (disposition == Disposition::OpenAlways) flags |= O_CREAT;
    if (!inheritable) flags |= O_CLOEXEC;
    // Opened without waiting, so that a named pipe with no peer cannot hang the open; the flag
    // means nothing to a regular file and is taken off anything else once it is open.
    flags |= O_NONBLOCK;

    const int fd = (*calls.open)(path, flags, 0666);
    if (fd < 0) return 0;
    // A directory is not a file, as on Windows.
    struct stat st;
    if ((*calls.fstat)(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return static_cast<FileHandle>(fd) + 1;
}

bool readFile(FileHandle file, void *buffer, std::uint32_t size, std::uint32_t &done) noexcept {
    ssize_t n;
    do n = (*calls.read)(descriptorOf(file), buffer, size);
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
        const ssize_t n = (*calls.write)(descriptorOf(file), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0;
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

bool fileSize(FileHandle file, std::int64_t &size) noexcept {
    struct stat st;
    if ((*calls.fstat)(descriptorOf(file), &st) != 0) return false;
    size = st.st_size;
    return true;
}

bool seekFile(FileHandle file, std::int64_t offset, std::uint32_t origin, std::int64_t &position) noexcept {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2) return false;
    const off_t result = (*calls.lseek)(descriptorOf(file), static_cast<off_t>(offset), whence[origin]);
    if (result < 0) return false;
    position = result;
    return true;
}

void closeFile(FileHandle file) noexcept { ::close(descriptorOf(file)); }

bool renamePath(const char *oldPath, const char *newPath) noexcept {
    return (*calls.renameNoReplace)(oldPath, newPath) == 0;
}

bool removeFile(const char *path) noexcept { return (*calls.unlink)(path) == 0; }

}  // namespace qv::platform
