// Local directory search on Windows: the Win32 find calls, their record copied as it is.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/call_table.h"

// Both functions below copy sizeof(QuelvarFindData) bytes out of a WIN32_FIND_DATAA, so equal
// sizes keep the copy within both records.
static_assert(sizeof(WIN32_FIND_DATAA) == sizeof(QuelvarFindData), "the find record is the platform's own");

namespace qv::platform {

using namespace win32;

FindHandle findFirst(const char *pattern, QuelvarFindData &entry) noexcept {
    WIN32_FIND_DATAA data;
    HANDLE search = osFindFirstFileA(pattern, &data);
    // Win32 signals failure with INVALID_HANDLE_VALUE, this interface with 0; entry is left
    // untouched then.
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::memcpy(&entry, &data, sizeof entry);
    return reinterpret_cast<FindHandle>(search);
}

bool findNext(FindHandle search, QuelvarFindData &entry) noexcept {
    WIN32_FIND_DATAA data;
    // The end of the listing and an error both give false, and the search still has to be closed.
    if (!osFindNextFileA(reinterpret_cast<HANDLE>(search), &data)) return false;
    std::memcpy(&entry, &data, sizeof entry);
    return true;
}

// A search handle is closed by FindClose, not by CloseHandle.
void findClose(FindHandle search) noexcept { ::FindClose(reinterpret_cast<HANDLE>(search)); }

}  // namespace qv::platform
