// Making one directory level on Windows.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/call_table.h"

namespace qv::platform {

using win32::calls;

// "Already exists" counts only when a directory is there: a file of that name is in the way.
MakeDirectory makeDirectory(const char *path) noexcept {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if ((*calls.CreateDirectoryA)(path, &security)) return MakeDirectory::Created;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return MakeDirectory::Failed;
    const DWORD attributes = (*calls.GetFileAttributesA)(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return MakeDirectory::Exists;
    return MakeDirectory::Failed;
}

}  // namespace qv::platform
