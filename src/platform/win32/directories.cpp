// Making one directory level on Windows.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/call_table.h"

namespace qv::platform {

using namespace win32;

// "Already exists" counts only when a directory is there: a file of that name is in the way.
MakeDirectory makeDirectory(const char *path) noexcept {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (osCreateDirectoryA(path, &security)) return MakeDirectory::Created;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return MakeDirectory::Failed;
    const DWORD attributes = osGetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return MakeDirectory::Exists;
    return MakeDirectory::Failed;
}

}  // namespace qv::platform
