// Local files on Windows: the Win32 file API. Every open shares reading and writing, not
// deleting, so a file held open cannot be renamed or removed meanwhile.
#include <windows.h>


#include "platform/platform.h"
#include "platform/win32/call_table.h"

namespace qv::platform {

using namespace win32;

static HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle openFile(const char *path, Access access, Disposition disposition, bool inheritable) noexcept {
    const DWORD rights = access == Access::Read    ? GENERIC_READ
                         : access == Access::Write ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
    const DWORD create = disposition == Disposition::OpenExisting   ? OPEN_EXISTING
                         : disposition == Disposition::CreateAlways ? CREATE_ALWAYS
                                                                    : OPEN_ALWAYS;
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, inheritable ? TRUE : FALSE};
    HANDLE file = osCreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, create,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<FileHandle>(file);
}

bool readFile(FileHandle file, void *buffer, std::uint32_t size, std::uint32_t &done) noexcept {
    DWORD count = 0;
    if (!osReadFile(handleOf(file), buffer, size, &count, nullptr)) return false;
    done = count;
    return true;
}

bool writeFile(FileHandle file, const void *buffer, std::uint32_t size, std::uint32_t &done) noexcept {
    DWORD count = 0;
    if (!osWriteFile(handleOf(file), buffer, size, &count, nullptr)) return false;
    done = count;
    return true;
}

bool fileSize(FileHandle file, std::int64_t &size) noexcept {
    LARGE_INTEGER value;
    if (!osGetFileSizeEx(handleOf(file), &value)) return false;
    size = value.QuadPart;
    return true;
}

// The 64-bit pointer call reports failure by its result alone, so a position whose low half is
// all ones is a position like any other.
bool seekFile(FileHandle file, std::int64_t offset, std::uint32_t origin, std::int64_t &position) noexcept {
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!osSetFilePointerEx(handleOf(file), distance, &result, origin)) return false;
    position = result.QuadPart;
    return true;
}

void closeFile(FileHandle file) noexcept { ::CloseHandle(handleOf(file)); }

bool renamePath(const char *oldPath, const char *newPath) noexcept { return osMoveFileA(oldPath, newPath) != 0; }

bool removeFile(const char *path) noexcept { return osDeleteFileA(path) != 0; }

}  // namespace qv::platform
