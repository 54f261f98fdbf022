/*
 * Gives the configured or discovered sources their disk numbers, opens a disk by number and fills
 * the host's entries from it. A disk's number is its place in the list, so steps that must agree
 * on it share one configuredDisks() answer. openDisk() reads the partition table into the
 * OpenDisk, and the describe functions work from that copy, going back to the disk only to look
 * into a volume through a window on its partition.
 */
#include "service/disk_catalog.h"

#include <cstdio>
#include <cstring>

#include "io/last_error.h"
#include "io/machine_disks.h"

namespace qzdc {

const char *const kDisksVariable = "QZDISKCLIENT_DISKS";
const char *const kDiscoverDisks = "auto";
const char *const kJournalVariable = "QZDISKCLIENT_JOURNAL";
const char *const kChecksumsVariable = "QZDISKCLIENT_CHECKSUMS";

namespace {

// A disk that opens and holds something this client reads; a blank or foreign disk is left out.
bool holdsVolumes(const std::string &name) {
    std::unique_ptr<DiskFile> file = DiskFile::open(name);
    PartitionTable table;
    // The null test comes first, since the table is read through the file. A disk without a table
    // still counts when the probe of the whole disk knows its file system; one whose table cannot
    // be read is left out.
    return file && readPartitionTable(*file, table) &&
           (table.kind != QZHDC_TABLE_NONE || probeFileSystemKind(*file) != QZHDC_FS_UNKNOWN);
}

std::vector<std::string> discoveredDisks(size_t wanted) {
    std::vector<std::string> disks;
    for (const std::string &name : machineDisks()) {
        // Tested before the next disk is opened, so a call about hd0, which wants 1, stops at the
        // first match.
        if (disks.size() == wanted) break;
        if (holdsVolumes(name)) disks.push_back(name);
    }
    // The disks left out are no failure of the call that looked.
    clearLastError();
    return disks;
}

}  // namespace

std::vector<std::string> configuredDisks(size_t wanted) {
    std::vector<std::string> disks;
    std::string list = environmentValue(kDisksVariable);
    // Only discovery heeds `wanted`; a written list comes back whole.
    if (list == kDiscoverDisks) return discoveredDisks(wanted);
    size_t at = 0;
    // Empty pieces take no number: with two separators in a row between a and b, a is hd0 and b is
    // hd1. An empty list gives one empty piece and so no disk.
    while (at <= list.size()) {
        size_t end = list.find(kDiskListSeparator, at);
        if (end == std::string::npos) end = list.size();
        if (end > at) disks.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return disks;
}

std::unique_ptr<OpenDisk> openDisk(uint32_t index) { return openDisk(index, configuredDisks(size_t(index) + 1)); }

std::unique_ptr<OpenDisk> openDisk(uint32_t index, const std::vector<std::string> &disks) {
    if (index >= disks.size()) return failWith(nullptr, "there is no disk hd%u", index);
    auto disk = std::make_unique<OpenDisk>();
    disk->index = index;
    disk->source = disks[index];
    disk->file = DiskFile::open(disk->source);
    if (!disk->file) return nullptr;
    // A table that fails to read still gives a disk: describeDisk() can name it, while callers
    // that need volumes test tableOk.
    disk->tableOk = readPartitionTable(*disk->file, disk->table);
    return disk;
}

// Mixes the name's bytes, then the eight of the size, lowest first whatever the machine's byte
// order. Changed contents of the same size give the same value.
uint32_t sourceIdentity(const std::string &source, uint64_t size) {
    uint32_t hash = 2166136261u;  // FNV-1a
    auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
    for (char c : source) mix(static_cast<uint8_t>(c));
    for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(size >> (8 * i)));
    return hash;
}

namespace {

// "/dev/sda" gives "sda"; a source without a slash of either kind is returned whole.
std::string lastComponent(const std::string &source) {
    size_t slash = source.find_last_of("/\\");
    return slash == std::string::npos ? source : source.substr(slash + 1);
}

// `room` must be at least 1 for the closing zero: with room 8, a longer text keeps 7 bytes.
void copyCut(char *to, size_t room, const std::string &from) {
    size_t length = from.size() < room - 1 ? from.size() : room - 1;
    std::memcpy(to, from.data(), length);
    to[length] = '\0';
}

}  // namespace

void describeDisk(uint32_t index, const std::string &source, const OpenDisk *disk, NvrDiskEntry &entry) {
    std::memset(&entry, 0, sizeof entry);
    // A disk that did not open has size 0 in its identity too, so the entry goes stale once the
    // disk opens with a real size.
    uint64_t size = disk ? disk->file->size() : 0;
    entry.index = index;
    entry.sizeLow = static_cast<uint32_t>(size);
    entry.sizeHigh = static_cast<uint32_t>(size >> 32);
    entry.identity = sourceIdentity(source, size);
    if (disk && disk->tableOk) {
        entry.sectorSize = disk->table.sectorSize;
        entry.tableKind = disk->table.kind;
        entry.volumeCount = static_cast<uint32_t>(disk->table.partitions.size());
    }
    std::snprintf(entry.name, sizeof entry.name, "hd%u", index);
    std::string model = disk ? disk->file->model() : "";
    copyCut(entry.label, sizeof entry.label, lastComponent(source) + (model.empty() ? "" : " (" + model + ")"));
}

// The pointer goes into disk.table, so it is good only while the disk lives and its partitions
// stay unchanged.
const Partition *findPartition(const OpenDisk &disk, uint32_t number) {
    for (const Partition &p : disk.table.partitions)
        if (p.number == number) return &p;
    return nullptr;
}

uint32_t describeVolumes(const OpenDisk &disk, NvrVolumeEntry *area, uint32_t room) {
    uint32_t written = 0;
    for (const Partition &p : disk.table.partitions) {
        if (written == room) break;
        NvrVolumeEntry &v = area[written++];
        std::memset(&v, 0, sizeof v);
        v.number = p.number;
        v.sizeLow = static_cast<uint32_t>(p.size);
        v.sizeHigh = static_cast<uint32_t>(p.size >> 32);
        WindowSource window(*disk.file, p.offset, p.size);
        v.fsKind = probeFileSystemKind(window);
    }
    return written;
}

bool describeVolumeDetails(const OpenDisk &disk, uint32_t number, NvrVolumeDetails &details) {
    // Cleared before the lookup, so an unknown volume leaves zeros and not the host's old bytes.
    std::memset(&details, 0, sizeof details);
    const Partition *p = findPartition(disk, number);
    if (!p) return fail("hd%u has no volume p%u", disk.index, number);
    details.number = p->number;
    details.mbrType = p->mbrType;
    details.sectorSize = disk.table.sectorSize;
    details.start = p->offset;
    details.size = p->size;
    std::memcpy(details.typeGuid, p->typeGuid, sizeof details.typeGuid);
    std::memcpy(details.partitionGuid, p->guid, sizeof details.partitionGuid);
    WindowSource window(*disk.file, p->offset, p->size);
    readFileSystemUuid(window, details.fsUuid);  // zeros stay when the volume holds none
    return true;
}

}  // namespace qzdc
