/*
 * Lists a recorder directory by asking the library for the first entry and then following link
 * from record to record. FindFirst sets the starting point, so FindNext answers 1 until it has
 * succeeded.
 */
#include "nvr/ext2_find.h"

#include <cstring>

#include "nvr/remote_path.h"

uint32_t CExt2Find::Close() {
    if (findHandle == 0 || diskFucTable.CloseHandle == nullptr) return 1;
    diskFucTable.CloseHandle(static_cast<uint32_t>(findHandle));
    findHandle = 0;
    return 0;
}

uint32_t CExt2Find::FindFirst(const char *path, void *entry) {
    if (path == nullptr || entry == nullptr) return 0;
    if (diskFucTable.OpenFindFileByRName == nullptr || diskFucTable.GetFindFile == nullptr) return 0;
    findHandle = diskFucTable.OpenFindFileByRName(remotePath(path));
    if (findHandle == 0) return 0;
    if (diskFucTable.GetFindFile(static_cast<uint32_t>(findHandle), &firstEntry) != 0) {
        // The caller is told 0, so the search just opened is given back here.
        Close();
        return 0;
    }
    current = &firstEntry;
    std::memcpy(entry, &firstEntry, sizeof firstEntry);
    return 1;
}

// Follows the module's own copy and the library's records, never the caller's copy.
uint32_t CExt2Find::FindNext(void *entry) {
    if (current == nullptr || entry == nullptr) return 1;
    // Past the last record current stays null, so later calls also answer 1.
    current = current->link;
    if (current == nullptr) return 1;
    std::memcpy(entry, current, sizeof *current);
    return 0;
}
