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
