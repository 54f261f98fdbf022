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
        default: return 0;
    }
    const bool inheritable = (mode & QUELVAR_NO_INHERIT) == 0;
    plat::Disposition disposition = plat::Disposition::OpenExisting;
    if (mode & QUELVAR_CREATE)
        disposition = (mode & QUELVAR_KEEP_EXISTING) ? plat::Disposition::OpenAlways : plat::Disposition::CreateAlways;

    fileHandle = plat::openFile(path, access, disposition, inheritable);
    return fileHandle != 0 ? 1 : 0;
}

uint32_t CNtfsFile::Read(void *buffer, uint32_t size) {
    if (fileHandle == 0 || buffer == nullptr || size == 0) return 0;
    uint32_t done = 0;
    return plat::readFile(fileHandle, buffer, size, done) ? done : 0;
}

uint32_t CNtfsFile::Write(const void *buffer, uint32_t size) {
    if (fileHandle == 0 || buffer == nullptr || size == 0) return 0;
    uint32_t done = 0;
    return plat::writeFile(fileHandle, buffer, size, done) ? done : 0;
}

// A size that cannot be had answers 0 rather than a made-up length.
int64_t CNtfsFile::GetLength() {
    if (fileHandle == 0) return 0;
    int64_t size = 0;
    return plat::fileSize(fileHandle, size) ? size : 0;
}

int64_t CNtfsFile::GetPosition() {
    if (fileHandle == 0) return 0;
    int64_t position = 0;
    return plat::seekFile(fileHandle, 0, QUELVAR_SEEK_CURRENT, position) ? position : 0;
}

int64_t CNtfsFile::Seek(int64_t offset, uint32_t origin) {
    if (fileHandle == 0) return 0;
    int64_t position = 0;
    return plat::seekFile(fileHandle, offset, origin, position) ? position : 0;
}

uint32_t CNtfsFile::CloseFile() {
    if (fileHandle == 0) return 1;
    plat::closeFile(fileHandle);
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
