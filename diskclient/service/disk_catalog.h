// The disks of the configuration (QZDISKCLIENT_DISKS, read at every call so that a host can change
// it while running), each opened with its partition table, and the volumes on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/ext_volume.h"
#include "format/partition_table.h"
#include "io/disk_io.h"
#include "qzhdc.h"
#include "service/handle_table.h"

namespace qzdc {

extern const char *const kDisksVariable;
// The value of kDisksVariable that names the machine's own disks.
extern const char *const kDiscoverDisks;
// "ignore": read a volume whose journal needs recovery as it stands, without replaying it.
extern const char *const kJournalVariable;
// "ignore": read metadata whose checksum does not match instead of failing the call.
extern const char *const kChecksumsVariable;

// The configured sources (image files or devices), hd0 first. With kDiscoverDisks, the machine's
// whole disks that can be opened and hold a partition table or an ext file system, in the
// platform's order; discovery stops once it found `wanted` (a call about hdN needs N + 1).
std::vector<std::string> configuredDisks(size_t wanted = SIZE_MAX);

struct OpenDisk {
    static const HandleKind kKind = HandleKind::Disk;
    uint32_t index = 0;
    std::string source;
    std::unique_ptr<DiskFile> file;
    PartitionTable table;
    bool tableOk = false;
};

// Disk `index` of the configuration (of `disks`, a configuredDisks() answer), opened. Null when
// it is not configured or cannot be opened; a corrupt partition table leaves tableOk false.
std::unique_ptr<OpenDisk> openDisk(uint32_t index);
std::unique_ptr<OpenDisk> openDisk(uint32_t index, const std::vector<std::string> &disks);

// The description of configured disk `index` (also of one that cannot be opened: no volumes).
void describeDisk(uint32_t index, const std::string &source, const OpenDisk *disk, NvrDiskEntry &entry);

// A checksum of a source's name and size, carried in its NvrDiskEntry to tell a stale entry.
uint32_t sourceIdentity(const std::string &source, uint64_t size);

// The partition called "p<number>", or null.
const Partition *findPartition(const OpenDisk &disk, uint32_t number);

// Up to `room` volume descriptions of an open disk; answers how many were written.
uint32_t describeVolumes(const OpenDisk &disk, NvrVolumeEntry *area, uint32_t room);

// Where volume `number` of an open disk lies and what its table and file system say of it; false
// (with the reason) when the disk has no such volume.
bool describeVolumeDetails(const OpenDisk &disk, uint32_t number, NvrVolumeDetails &details);

}  // namespace qzdc
