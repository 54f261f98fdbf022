#include "nvr/ext2_drive.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint32_t kDescriptorVersion = 1;

DiskDescriptor headOf(uint32_t payloadSize) { return DiskDescriptor{IO_MAGIC, kDescriptorVersion, QUELVAR_KIND_NVR, payloadSize}; }

// Writes count records of (head, payload) back to back into out.
void writeRecords(void *out, const void *payloads, uint32_t payloadSize, uint32_t count) {
    auto *to = static_cast<unsigned char *>(out);
    const auto *from = static_cast<const unsigned char *>(payloads);
    const DiskDescriptor head = headOf(payloadSize);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + sizeof head, from + std::size_t{i} * payloadSize, payloadSize);
        to += sizeof head + payloadSize;
    }
}

// Scratch memory of one drive listing, released on every path.
class Scratch {
public:
    explicit Scratch(std::size_t size) : memory_(qv::platform::allocate(size)) {
        if (memory_) std::memset(memory_, 0, size);
    }
    ~Scratch() { qv::platform::release(memory_); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    NvrDiskEntry *entries() const { return static_cast<NvrDiskEntry *>(memory_); }

private:
    void *memory_;
};

}  // namespace

uint32_t CExt2Drive::Close() {
    if (diskFucTable.CloseHandle != nullptr && diskHandle != 0) {
        diskFucTable.CloseHandle(diskHandle);
        diskHandle = 0;
    }
    return 0;
}

uint32_t CExt2Drive::GetPhysicalDrive(DiskDescriptor *header, void *drives, uint32_t *count) {
    if (diskFucTable.GetHardDiskList == nullptr || count == nullptr) return 1;
    if (diskFucTable.GetHardDiskList(nullptr, count) != 0 || *count == 0) return 1;

    if (drives == nullptr) {
        if (header == nullptr) return 1;
        *header = headOf(0);
        return 0;
    }

    // The scratch array holds the count query's number of entries; no more are ever written,
    // whatever the fill call reports. A byte size past 32 bits counts as memory that cannot be had.
    const uint32_t capacity = *count;
    const uint64_t bytes = uint64_t{capacity} * sizeof(NvrDiskEntry);
    if (bytes > 0xFFFFFFFFu) return 1;
    Scratch scratch(static_cast<std::size_t>(bytes));
    if (scratch.entries() == nullptr) return 1;
    if (diskFucTable.GetHardDiskList(scratch.entries(), count) != 0) return 1;
    if (*count > capacity) *count = capacity;
    writeRecords(drives, scratch.entries(), sizeof(NvrDiskEntry), *count);
    return 0;
}

// Only a drive record can be handed back: its payload is the library's 80-byte disk entry.
uint32_t CExt2Drive::OpenDrive(const DiskDescriptor *descriptor) {
    if (descriptor == nullptr || diskFucTable.OpenHardDisk == nullptr) return 0;
    if (descriptor->tag != IO_MAGIC || descriptor->version != kDescriptorVersion) return 0;
    if (descriptor->payloadSize != sizeof(NvrDiskEntry)) return 0;
    const auto *payload = reinterpret_cast<const unsigned char *>(descriptor) + sizeof(DiskDescriptor);
    diskHandle = diskFucTable.OpenHardDisk(reinterpret_cast<const NvrDiskEntry *>(payload));
    return diskHandle != 0 ? 1 : 0;
}

uint32_t CExt2Drive::GetLogicVolume(DiskDescriptor *header, void *volumes, uint32_t *count) {
    if (diskHandle == 0 || diskFucTable.GetDriverList == nullptr) return 1;
    if (volumes == nullptr) {
        if (header == nullptr) return 1;
        *header = headOf(0);
        return 0;
    }
    if (count == nullptr) return 1;

    NvrVolumeEntry scratch[QUELVAR_MAX_VOLUMES] = {};
    if (diskFucTable.GetDriverList(diskHandle, scratch, count) != 0) return 1;
    if (*count > QUELVAR_MAX_VOLUMES) *count = QUELVAR_MAX_VOLUMES;
    writeRecords(volumes, scratch, sizeof(NvrVolumeEntry), *count);
    return 0;
}
