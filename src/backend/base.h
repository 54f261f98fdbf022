// The abstract classes behind every handle. The exported calls create a concrete class and from
// then on call only these operations, so local and NVR objects are interchangeable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "backend/disk_fuc_table.h"
#include "quelvar.h"

class CBase {
public:
    CBase() noexcept = default;
    virtual ~CBase() = default;
    CBase(const CBase &) = delete;
    CBase &operator=(const CBase &) = delete;

    // Releases what the object holds; 0 when it closed something.
    virtual uint32_t Close() { return 1; }

    // Backend objects live in memory that may be refused: a failed allocation is a null object,
    // never an exception, and a test can make it fail through the platform's call table.
    static void *operator new(std::size_t size, const std::nothrow_t &) noexcept;
    static void operator delete(void *memory) noexcept;
    static void operator delete(void *memory, const std::nothrow_t &) noexcept;
    static void *operator new(std::size_t size) = delete;

protected:
    CDiskFucTable diskFucTable;
};

class CBaseDrive : public CBase {
public:
    virtual uint32_t GetPhysicalDrive(DiskDescriptor *header, void *drives, uint32_t *count) = 0;
    virtual uint32_t OpenDrive(const DiskDescriptor *descriptor) = 0;
    virtual uint32_t GetLogicVolume(DiskDescriptor *header, void *volumes, uint32_t *count) = 0;
};

class CBaseFile : public CBase {
public:
    virtual uint32_t Open(const char *path, uint32_t pathLength, uint32_t mode) = 0;
    virtual uint32_t Read(void *buffer, uint32_t size) = 0;
    virtual uint32_t Write(const void *buffer, uint32_t size) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetPosition() = 0;
    virtual int64_t Seek(int64_t offset, uint32_t origin) = 0;
    virtual uint32_t CloseFile() = 0;
    virtual uint32_t Rename(const char *oldPath, const char *newPath) = 0;
    virtual uint32_t Remove(const char *path) = 0;
};

class CBaseFind : public CBase {
public:
    virtual uint32_t FindFirst(const char *path, void *entry) = 0;
    virtual uint32_t FindNext(void *entry) = 0;

protected:
    std::intptr_t findHandle = 0;
};
