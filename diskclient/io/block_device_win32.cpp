// Windows devices (\\.\PhysicalDriveN, \\.\X:): opened with FILE_FLAG_NO_BUFFERING, which asks for
// sector-aligned reads into sector-aligned memory. The size comes from IOCTL_DISK_GET_LENGTH_INFO
// (a device has no file size), the logical sector size from the storage property query or else
// the drive geometry.
#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "io/block_device.h"
#include "io/last_error.h"
#include "io/read_fully.h"

namespace qzdc {
namespace {

const uint32_t kDefaultSectorSize = 512;

// A file opened this way (as the tests do with disk images) has no length ioctl but a file size.
bool sizeOf(HANDLE h, uint64_t &size) {
    GET_LENGTH_INFORMATION info;
    DWORD returned = 0;
    if (DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof info, &returned, nullptr)) {
        size = static_cast<uint64_t>(info.Length.QuadPart);
        return true;
    }
    LARGE_INTEGER length;
    if (!GetFileSizeEx(h, &length)) return false;
    size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

// Devices that answer neither query are read in 512-byte sectors, the smallest there is.
uint32_t sectorSizeOf(HANDLE h) {
    STORAGE_PROPERTY_QUERY alignment = {};
    alignment.PropertyId = StorageAccessAlignmentProperty;
    alignment.QueryType = PropertyStandardQuery;
    STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR described = {};
    DWORD returned = 0;
    if (DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &alignment, sizeof alignment, &described, sizeof described,
                        &returned, nullptr) &&
        returned >= sizeof described && described.BytesPerLogicalSector != 0)
        return described.BytesPerLogicalSector;
    DISK_GEOMETRY_EX geometry = {};
    if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, &returned,
                        nullptr) &&
        geometry.Geometry.BytesPerSector != 0)
        return geometry.Geometry.BytesPerSector;
    return kDefaultSectorSize;
}

std::string trimmed(const char *text) {
    std::string s(text);
    size_t first = s.find_first_not_of(' ');
    size_t last = s.find_last_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// The vendor and product of the storage device descriptor, which the descriptor holds as texts at
// offsets inside itself.
std::string modelOf(HANDLE h) {
    STORAGE_PROPERTY_QUERY device = {};
    device.PropertyId = StorageDeviceProperty;
    device.QueryType = PropertyStandardQuery;
    std::vector<char> area(1024);
    DWORD returned = 0;
    if (!DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &device, sizeof device, area.data(),
                         static_cast<DWORD>(area.size() - 1), &returned, nullptr) ||
        returned < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return "";
    const auto *d = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR *>(area.data());
    auto text = [&](DWORD at) { return at != 0 && at < returned ? trimmed(area.data() + at) : std::string(); };
    std::string vendor = text(d->VendorIdOffset);
    std::string product = text(d->ProductIdOffset);
    return vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
}

class WindowsBlockDevice final : public BlockDevice {
public:
    WindowsBlockDevice(HANDLE h, uint64_t size, uint32_t sectorSize, std::string model)
        : handle_(h), size_(size), sectorSize_(sectorSize), model_(std::move(model)) {}
    ~WindowsBlockDevice() override { CloseHandle(handle_); }
    WindowsBlockDevice(const WindowsBlockDevice &) = delete;
    WindowsBlockDevice &operator=(const WindowsBlockDevice &) = delete;

    uint64_t size() const override { return size_; }
    uint32_t sectorSize() const override { return sectorSize_; }
    std::string model() const override { return model_; }

    bool readSectors(uint64_t offset, void *buffer, size_t length) const override {
        return readFully(handle_, offset, buffer, length);
    }

private:
    HANDLE handle_;
    uint64_t size_;
    uint32_t sectorSize_;
    std::string model_;
};

}  // namespace

bool isDeviceName(const std::string &name) { return name.compare(0, 4, "\\\\.\\") == 0; }

std::unique_ptr<BlockDevice> openBlockDevice(const std::string &name) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_NO_BUFFERING, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail("cannot open %s: error %lu", name.c_str(), static_cast<unsigned long>(GetLastError()));
        return nullptr;
    }
    uint64_t size = 0;
    uint32_t sectorSize = sectorSizeOf(h);
    if (!sizeOf(h, size)) {
        fail("cannot size %s: error %lu", name.c_str(), static_cast<unsigned long>(GetLastError()));
    } else if (sectorSize < 512 || (sectorSize & (sectorSize - 1)) != 0) {
        fail("%s reports a sector size of %u bytes", name.c_str(), sectorSize);
    } else {
        uint64_t whole = size & ~(static_cast<uint64_t>(sectorSize) - 1);
        return std::make_unique<WindowsBlockDevice>(h, whole, sectorSize, modelOf(h));
    }
    CloseHandle(h);
    return nullptr;
}

}  // namespace qzdc
