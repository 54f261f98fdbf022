/*
 * Walks a local directory through one platform search handle, copying each record found into the
 * caller's entry. FindFirst has to succeed before FindNext has a handle to step, and their answers
 * run opposite ways: 1 is success from FindFirst, 0 from FindNext.
 */
#include "local/ntfs_find.h"

#include <cstring>

#include "platform/platform.h"

namespace plat = qv::platform;

static bool isNamed(const QuelvarFindData &data, const char *name) { return std::strcmp(data.cFileName, name) == 0; }

uint32_t CNtfsFind::Close() {
    if (findHandle != 0) plat::findClose(findHandle);
    findHandle = 0;
    return 0;
}

bool CNtfsFind::fetchNextOrClose(QuelvarFindData &data) {
    if (plat::findNext(findHandle, data)) return true;
    Close();
    return false;
}

uint32_t CNtfsFind::FindFirst(const char *path, void *entry) {
    if (path == nullptr || entry == nullptr) return 0;
    QuelvarFindData data;
    findHandle = plat::findFirst(path, data);
    if (findHandle == 0) return 0;

    // "." is passed over, and ".." only when it follows it: a listing that begins elsewhere keeps
    // every entry.
    const bool skipDot = isNamed(data, ".");
    // A listing that holds only "." ends here with the search already closed, and the caller gets
    // 0 as if nothing had matched.
    if (skipDot && !fetchNextOrClose(data)) return 0;
    if (skipDot && isNamed(data, "..") && !fetchNextOrClose(data)) return 0;
    std::memcpy(entry, &data, sizeof data);
    return 1;
}

uint32_t CNtfsFind::FindNext(void *entry) {
    if (entry == nullptr || findHandle == 0) return 1;
    QuelvarFindData data;
    // The end of the listing leaves the handle open, unlike in fetchNextOrClose; Close releases
    // it.
    if (!plat::findNext(findHandle, data)) return 1;
    std::memcpy(entry, &data, sizeof data);
    return 0;
}
