/*
 * Takes the identity of the file at a path, then goes through the handles this process holds and
 * keeps those with the same identity, noting for each whether a child would inherit it. Windows
 * has its possible handle values tried one by one; elsewhere the descriptors are read from
 * /proc/self/fd. A file that can't be identified gives an empty result, just like a file nobody
 * has open.
 */
#include "platform_handles.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace qvtest {

#if defined(_WIN32)
namespace {

// The type is asked first, so pipes and consoles are dropped before any file information is
// requested.
bool identityOf(HANDLE file, BY_HANDLE_FILE_INFORMATION &info) {
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0;
}

// A file index is unique only within its volume, so the serial number has to match too.
bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Handle values are small multiples of 4; a test process holds far fewer than this bound.
constexpr std::uintptr_t kHandleValueBound = 0x4000;

}  // namespace

std::vector<PlatformHandle> platformHandlesOn(const std::string &path) {
    std::vector<PlatformHandle> found;
    // A handle without access rights, which conflicts with no other opener, only to learn the
    // file's identity; it is closed before the scan.
    HANDLE probe = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return found;
    BY_HANDLE_FILE_INFORMATION wanted;
    const bool known = GetFileInformationByHandle(probe, &wanted) != 0;
    CloseHandle(probe);
    if (!known) return found;

    for (std::uintptr_t value = 4; value < kHandleValueBound; value += 4) {
        HANDLE h = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        // This fails for a value that is no open handle, which is how gaps are skipped.
        if (!GetHandleInformation(h, &flags)) continue;
        BY_HANDLE_FILE_INFORMATION info;
        if (!identityOf(h, info) || !sameFile(info, wanted)) continue;
        found.push_back(PlatformHandle{(flags & HANDLE_FLAG_INHERIT) != 0});
    }
    return found;
}
#else
std::vector<PlatformHandle> platformHandlesOn(const std::string &path) {
    std::vector<PlatformHandle> found;
    struct stat wanted;
    if (::stat(path.c_str(), &wanted) != 0) return found;
    DIR *fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return found;
    while (const dirent *e = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // "." and ".." have no digits to parse, and the descriptor of this very listing is left
        // out.
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
        struct stat st;
        if (::fstat(static_cast<int>(fd), &st) != 0 || st.st_dev != wanted.st_dev || st.st_ino != wanted.st_ino)
            continue;
        // A descriptor without FD_CLOEXEC survives exec; if the flags can't be read, it counts as
        // not inheritable.
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        found.push_back(PlatformHandle{flags >= 0 && (flags & FD_CLOEXEC) == 0});
    }
    ::closedir(fds);
    return found;
}
#endif

}  // namespace qvtest
