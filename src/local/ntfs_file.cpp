/*
 * Carries out local file operations through the platform's calls, around one handle in which 0
 * means not open. Open fills it, and CloseFile empties it for Close and the destructor alike.
 */
#include "local/ntfs_file.h"

namespace plat = qv::platform;

CNtfsFile::~CNtfsFile() { CNtfsFile::CloseFile(); }

uint32_t CNtfsFile::Close() { return CloseFile(); }

uint32_t CNtfsFile::Open(const char *path, uint32_t, uint32_t mode) {
    plat::Access access;
    switch (mode & QUELVAR_ACCESS_MASK) {
        case QUELVAR_ACCESS_READ: access = plat::Access::Read; break;
        case QUELVAR_ACCESS_WRITE: access = plat::Access::Write; break;
        case QUELVAR_ACCESS_READWRITE: access = plat::Access::ReadWrite; break;
        // Refused before the platform is asked; 0 is failure here, but success in Rename and
        // Remove.
        default: return 0;
    }
    const bool inheritable = (mode & QUELVAR_NO_INHERIT) == 0;
    plat::Disposition disposition = plat::Disposition::OpenExisting;
    // QUELVAR_KEEP_EXISTING matters only together with QUELVAR_CREATE.
    if (mode & QUELVAR_CREATE)
        disposition = (mode & QUELVAR_KEEP_EXISTING) ? plat::Disposition::OpenAlways : plat::Disposition::CreateAlways;

    fileHandle = plat::openFile(path, access, disposition, inheritable);
    return fileHandle != 0 ? 1 : 0;
}

uint32_t CNtfsFile::CloseFile() {
    if (fileHandle == 0) return 1;
    plat::closeFile(fileHandle);
    // Zeroed so that the destructor, running after Close, does not close the handle twice.
    fileHandle = 0;
    return 0;
}

uint32_t CNtfsFile::Rename(const char *oldPath, const char *newPath) {
    if (oldPath == nullptr || newPath == nullptr) return 1;
    return plat::renamePath(oldPath, newPath) ? 0 : 1;
}

uint32_t CNtfsFile::Remove(const char *path) {
    if (path == nullptr) return 1;
    return plat::removeFile(path) ? 0 : 1;
}
