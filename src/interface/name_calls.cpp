// The calls that act on names: a chain of local directories, rename and remove.
#include <cstring>
#include <new>
#include <string>

#include "interface/guard.h"
#include "interface/path_class.h"
#include "local/ntfs_file.h"
#include "nvr/ext2_file.h"

using qv::guarded;

namespace {

// Makes the levels of path, separated by '/', from the shortest to the longest: the path up to
// each slash after the first, then the whole path. The part before the first slash is the
// starting point and is never made. Answers false at the first level that can neither be made
// nor found to be a directory already; no deeper level is attempted. One copy of the path is
// cut short at each level in turn, so any length costs memory in proportion to it alone.
bool createDirectoryChain(const char *path) {
    const char *first = std::strchr(path, '/');
    if (first == nullptr) return true;
    std::string level(path);
    for (std::size_t slash = level.find('/', first - path + 1); slash != std::string::npos;
         slash = level.find('/', slash + 1)) {
        level[slash] = '\0';
        const bool made = qv::platform::makeDirectory(level.c_str()) != qv::platform::MakeDirectory::Failed;
        level[slash] = '/';
        if (!made) return false;
    }
    return qv::platform::makeDirectory(level.c_str()) != qv::platform::MakeDirectory::Failed;
}

// Runs op on a temporary, never-opened file object of class File.
template <typename File, typename Operation>
uint32_t onTemporaryFile(Operation op) {
    File *file = new (std::nothrow) File;
    if (file == nullptr) return 1;
    const uint32_t result = op(*file);
    delete file;
    return result;
}

}  // namespace

extern "C" {

// Answers 1 for a null or non-local path and when a level cannot be made; 0 when every level
// exists at the end (a path without a slash has no level to make).
QUELVAR_API uint32_t QUELVAR_CALL Quelvar_CreateDirectory(const char *path) {
    if (path == nullptr || !qv::isLocalPath(path)) return 1;
    return guarded<uint32_t>(1, [&] { return createDirectoryChain(path) ? 0u : 1u; });
}

QUELVAR_API uint32_t QUELVAR_CALL Quelvar_Rename(const char *oldPath, const char *newPath) {
    if (oldPath == nullptr || newPath == nullptr) return 1;
    if (!qv::hasAtLeast(oldPath, 3) || !qv::hasAtLeast(newPath, 3)) return 1;
    return guarded<uint32_t>(1, [&] {
        if (qv::isDriveLetterPath(oldPath) && qv::isDriveLetterPath(newPath))
            return onTemporaryFile<CNtfsFile>([&](CBaseFile &file) { return file.Rename(oldPath, newPath); });
        // NVR storage is read-only: the NVR class is asked, as for every NVR name, but the call
        // answers 1 whatever it says.
        if (qv::isNvrPath(oldPath) && qv::isNvrPath(newPath))
            onTemporaryFile<CExt2File>([&](CBaseFile &file) { return file.Rename(oldPath, newPath); });
        return 1u;
    });
}

QUELVAR_API uint32_t QUELVAR_CALL Quelvar_Remove(const char *path) {
    if (path == nullptr || !qv::hasAtLeast(path, 3)) return 1;
    return guarded<uint32_t>(1, [&] {
        if (qv::isDriveLetterPath(path))
            return onTemporaryFile<CNtfsFile>([&](CBaseFile &file) { return file.Remove(path); });
        // As for a rename: asked, and 1 whatever it says.
        if (qv::isNvrPath(path)) onTemporaryFile<CExt2File>([&](CBaseFile &file) { return file.Remove(path); });
        return 1u;
    });
}

}  // extern "C"
