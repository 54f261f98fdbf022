// A local file: every operation is at most one platform call on the one handle the object keeps.
#pragma once

#include "backend/base.h"
#include "platform/platform.h"

class CNtfsFile final : public CBaseFile {
public:
    ~CNtfsFile() override;

    uint32_t Close() override;
    uint32_t Open(const char *path, uint32_t pathLength, uint32_t mode) override;
    uint32_t Read(void *buffer, uint32_t size) override;
    uint32_t Write(const void *buffer, uint32_t size) override;
    int64_t GetLength() override;
    int64_t GetPosition() override;
    int64_t Seek(int64_t offset, uint32_t origin) override;
    uint32_t CloseFile() override;
    uint32_t Rename(const char *oldPath, const char *newPath) override;
    uint32_t Remove(const char *path) override;

private:
    qv::platform::FileHandle fileHandle = 0;
};

// The per-call operations are defined here, so that the export that calls one joins it with its
// platform call (see interface/exports.cpp).
inline uint32_t CNtfsFile::Read(void *buffer, uint32_t size) {
    if (fileHandle == 0 || buffer == nullptr || size == 0) return 0;
    uint32_t done = 0;
    return qv::platform::readFile(fileHandle, buffer, size, done) ? done : 0;
}

inline uint32_t CNtfsFile::Write(const void *buffer, uint32_t size) {
    if (fileHandle == 0 || buffer == nullptr || size == 0) return 0;
    uint32_t done = 0;
    return qv::platform::writeFile(fileHandle, buffer, size, done) ? done : 0;
}

// A size that cannot be had answers 0 rather than a made-up length.
inline int64_t CNtfsFile::GetLength() {
    if (fileHandle == 0) return 0;
    int64_t size = 0;
    return qv::platform::fileSize(fileHandle, size) ? size : 0;
}

inline int64_t CNtfsFile::GetPosition() {
    if (fileHandle == 0) return 0;
    int64_t position = 0;
    return qv::platform::seekFile(fileHandle, 0, QUELVAR_SEEK_CURRENT, position) ? position : 0;
}

inline int64_t CNtfsFile::Seek(int64_t offset, uint32_t origin) {
    if (fileHandle == 0) return 0;
    int64_t position = 0;
    return qv::platform::seekFile(fileHandle, offset, origin, position) ? position : 0;
}
