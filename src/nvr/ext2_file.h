// An NVR file, read-only: every operation is one call into the disk-client library or none.
#pragma once

#include "backend/base.h"

class CExt2File final : public CBaseFile {
public:
    ~CExt2File() override;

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
    uint32_t fileHandle = 0;
};

// The per-call operations are defined here, so that the export that calls one joins it with its
// call into the library (see interface/exports.cpp).
inline uint32_t CExt2File::Read(void *buffer, uint32_t size) {
    if (diskFucTable.ReadFile == nullptr) return 0;
    const int32_t count = diskFucTable.ReadFile(fileHandle, buffer, size);
    return count < 0 ? 0 : static_cast<uint32_t>(count);
}

inline int64_t CExt2File::GetLength() {
    if (fileHandle == 0 || diskFucTable.GetFileLength == nullptr) return 0;
    return diskFucTable.GetFileLength(fileHandle);
}

inline int64_t CExt2File::GetPosition() {
    if (fileHandle == 0 || diskFucTable.GetFileCurrentPosition == nullptr) return 0;
    const int64_t position = diskFucTable.GetFileCurrentPosition(fileHandle);
    return position < 0 ? 0 : position;
}

// The library's seek is 32-bit: only the low half of the offset is sent, and its answer is an
// unsigned 32-bit position.
inline int64_t CExt2File::Seek(int64_t offset, uint32_t origin) {
    if (fileHandle == 0 || diskFucTable.SeekFile == nullptr) return 0;
    const uint32_t position = diskFucTable.SeekFile(fileHandle, static_cast<uint32_t>(offset), origin);
    return position == 0xFFFFFFFFu ? 0 : static_cast<int64_t>(position);
}
