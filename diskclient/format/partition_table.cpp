/*
 * Turns a disk's partition table into a list of partitions in bytes. readPartitionTable picks the
 * path: a first sector that is no plausible MBR gives one partition over the whole disk, an MBR
 * with a protective slot leads to readGpt, and any other to readMbr, which follows an extended
 * partition's chain through readLogicalPartitions. The MBR and GPT readers hand their entries to
 * addPartition, which checks them against the disk's size and converts sectors to bytes, and then
 * fill in the type of the entry just added. When a reader or the overlap check fails, the list is
 * emptied.
 */
#include "format/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "format/crc32.h"
#include "format/little_endian.h"
#include "format/partition_layout.h"
#include "io/last_error.h"
#include "qzhdc.h"

namespace qzdc {

namespace {

const unsigned kMaxLogicalPartitions = 128;
// Bounds the memory taken for a count read from the disk: with 128-byte entries it allows 1048576
// / 128 = 8192 of them.
const uint32_t kMaxGptArrayBytes = 1u << 20;

bool hasBootSignature(const uint8_t *sector) { return sector[mbr::kSignature] == mbr::kSignature0 && sector[mbr::kSignature + 1] == mbr::kSignature1; }

bool isExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

const uint8_t kGptProtectiveType = 0xEE;

struct MbrEntry {
    uint8_t status;
    uint8_t type;
    // What this counts from depends on the slot: the disk's first sector for a primary partition,
    // the record's own sector for a logical one, the extended partition's start for a link to the
    // next record.
    uint32_t start;
    uint32_t sectors;
};

MbrEntry mbrEntry(const uint8_t *sector, int i) {
    const uint8_t *e = sector + mbr::kEntries + mbr::kEntrySize * i;
    return {e[mbr::kEntryStatus], e[mbr::kEntryType], load32(e + mbr::kEntryStartLba), load32(e + mbr::kEntrySectors)};
}

// A real MBR has a valid status byte in every slot and at least one slot in use; a file system
// written straight onto the disk normally has zeros there.
bool looksLikeMbr(const uint8_t *sector) {
    if (!hasBootSignature(sector)) return false;
    bool used = false;
    for (int i = 0; i < mbr::kEntryCount; ++i) {
        MbrEntry e = mbrEntry(sector, i);
        if (e.status != mbr::kStatusInactive && e.status != mbr::kStatusActive) return false;
        used = used || e.type != 0;
    }
    return used;
}

// Partitions larger than this are a corrupt table rather than a disk cut short.
const uint64_t kMaxDiskBytes = 1ull << 60;

// Returns true even for a partition that runs past the disk's end, and callers may fill in back()
// after it. On a disk of 1000 sectors, one at 900 with 200 sectors is kept with all 200 and noted
// in cutShort; only an empty one or one reaching past kMaxDiskBytes fails.
bool addPartition(PartitionTable &table, uint32_t number, uint64_t firstSector, uint64_t sectors,
                  uint64_t sectorSize, uint64_t diskSize) {
    uint64_t diskSectors = diskSize / sectorSize;
    if (sectors == 0) return fail("partition %u is empty", number);
    const double mib = 1024.0 * 1024.0;
    // The start is tested first, so the subtraction cannot wrap below zero; adding start and
    // length instead could overflow with 64-bit GPT values.
    if (firstSector >= diskSectors || sectors > diskSectors - firstSector) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "partition %u lies outside the disk: the disk ends at %.1f MiB, its partition table puts it at "
                      "%.1f to %.1f MiB",
                      number, double(diskSize) / mib, double(firstSector) * double(sectorSize) / mib,
                      (double(firstSector) + double(sectors)) * double(sectorSize) / mib);
        if (firstSector > kMaxDiskBytes / sectorSize || sectors > kMaxDiskBytes / sectorSize - firstSector)
            return fail("%s", text);
        if (table.cutShort.empty()) table.cutShort = text;
    }
    table.partitions.push_back({number, firstSector * sectorSize, sectors * sectorSize});
    return true;
}

// Slot 0 of each record is a logical partition, slot 1 the link onward. With extStart 10000, a
// first record whose slot 0 starts at 63 puts partition 5 at sector 10063, and a link of 5000
// leads to the record at 15000. The number comes from the place in the chain, so a record with an
// empty slot 0 still uses up its number.
bool readLogicalPartitions(const ByteSource &disk, uint64_t extStart, uint64_t extSectors,
                           PartitionTable &table) {
    uint64_t ebr = extStart;
    for (unsigned k = 0; k < kMaxLogicalPartitions; ++k) {
        uint8_t sector[mbr::kSectorSize];
        // A disk cut short inside its extended partition keeps the logical partitions before the cut.
        if (ebr >= disk.size() / mbr::kSectorSize) {
            if (table.cutShort.empty())
                table.cutShort = "the extended boot record of partition " + std::to_string(5 + k) +
                                 " lies outside the disk: the disk ends at sector " +
                                 std::to_string(disk.size() / mbr::kSectorSize) + ", the record is at sector " +
                                 std::to_string(ebr);
            return true;
        }
        if (!disk.readAt(ebr * mbr::kSectorSize, sector, sizeof sector) || !hasBootSignature(sector))
            return fail("bad extended boot record at sector %llu", static_cast<unsigned long long>(ebr));
        MbrEntry logical = mbrEntry(sector, 0);
        MbrEntry next = mbrEntry(sector, 1);
        // A logical partition starts relative to its own boot record, the link to the next record
        // relative to the extended partition's start.
        if (logical.type != 0) {
            uint64_t first = ebr + logical.start;
            if (first < extStart || first + logical.sectors > extStart + extSectors)
                return fail("logical partition %u lies outside its extended partition", 5 + k);
            if (!addPartition(table, 5 + k, first, logical.sectors, mbr::kSectorSize, disk.size())) return false;
            table.partitions.back().mbrType = logical.type;
        }
        if (next.type == 0) return true;
        uint64_t following = extStart + next.start;
        // The chain only runs forward, which also rules out loops.
        if (following <= ebr || following >= extStart + extSectors)
            return fail("extended boot record chain loops or leaves its partition");
        ebr = following;
    }
    return fail("more than %u logical partitions", kMaxLogicalPartitions);
}

bool readMbr(const ByteSource &disk, const uint8_t *sector, PartitionTable &table) {
    table.kind = QZHDC_TABLE_MBR;
    table.sectorSize = mbr::kSectorSize;
    bool haveExtended = false;
    for (int i = 0; i < mbr::kEntryCount; ++i) {
        MbrEntry e = mbrEntry(sector, i);
        // Numbers follow the slot, not a count: with only slots 0 and 2 in use the partitions are
        // 1 and 3.
        if (e.type == 0) continue;
        if (!isExtendedType(e.type)) {
            if (!addPartition(table, i + 1, e.start, e.sectors, mbr::kSectorSize, disk.size())) return false;
            table.partitions.back().mbrType = e.type;
            continue;
        }
        // A second chain would number its partitions from 5 again, giving two partitions the same
        // number.
        if (haveExtended) return fail("more than one extended partition");
        haveExtended = true;
        if (e.sectors == 0) return fail("extended partition %d is empty", i + 1);
        if (!readLogicalPartitions(disk, e.start, e.sectors, table)) return false;
    }
    return true;
}

bool readGpt(const ByteSource &disk, PartitionTable &table) {
    table.kind = QZHDC_TABLE_GPT;
    uint8_t header[4096];
    uint32_t sectorSize = 0;
    // The header sits in sector 1, so the offset where its signature turns up, 512 or 4096, also
    // tells the sector size by which the sector numbers below are scaled.
    for (uint32_t candidate : {512u, 4096u}) {
        if (disk.size() >= 2 * candidate && disk.readAt(candidate, header, candidate) &&
            std::memcmp(header + gpt::kHeaderSignature, gpt::kSignature, sizeof gpt::kSignature) == 0) {
            sectorSize = candidate;
            break;
        }
    }
    if (sectorSize == 0) return fail("protective MBR without a GPT header");
    table.sectorSize = sectorSize;

    uint32_t headerSize = load32(header + gpt::kHeaderSize);
    // The minimum, 92, is just past the last field read here (0x58 + 4), so the checksum covers
    // every field used; the maximum keeps the checksum inside the bytes read.
    if (headerSize < gpt::kHeaderMinSize || headerSize > sectorSize) return fail("GPT header size %u is invalid", headerSize);
    uint32_t headerCrc = load32(header + gpt::kHeaderCrc);
    // The checksum is taken over the header with its own field zeroed.
    std::memset(header + gpt::kHeaderCrc, 0, 4);
    if (crc32(header, headerSize) != headerCrc) return fail("GPT header checksum mismatch");
    if (load64(header + gpt::kHeaderMyLba) != 1) return fail("GPT header does not name its own sector");

    uint64_t arraySector = load64(header + gpt::kHeaderEntriesLba);
    uint32_t entryCount = load32(header + gpt::kHeaderEntryCount);
    uint32_t entrySize = load32(header + gpt::kHeaderEntrySize);
    uint32_t arrayCrc = load32(header + gpt::kHeaderEntriesCrc);
    if (entrySize < gpt::kEntryMinSize || entrySize % 8 != 0 || entrySize > 4096) return fail("GPT entry size %u is invalid", entrySize);
    if (entryCount > kMaxGptArrayBytes / entrySize) return fail("GPT has too many entries (%u)", entryCount);
    std::vector<uint8_t> array(static_cast<size_t>(entryCount) * entrySize);
    // The first test bounds arraySector so that neither the multiplication nor the subtraction
    // after it can wrap.
    if (arraySector > disk.size() / sectorSize || array.size() > disk.size() - arraySector * sectorSize ||
        !disk.readAt(arraySector * sectorSize, array.data(), array.size()))
        return fail("GPT partition array lies outside the disk");
    if (crc32(array.data(), array.size()) != arrayCrc) return fail("GPT partition array checksum mismatch");

    static const uint8_t unused[gpt::kGuidSize] = {};
    for (uint32_t i = 0; i < entryCount; ++i) {
        const uint8_t *e = array.data() + static_cast<size_t>(i) * entrySize;
        if (std::memcmp(e + gpt::kEntryTypeGuid, unused, sizeof unused) == 0) continue;
        uint64_t first = load64(e + gpt::kEntryFirstLba);
        uint64_t last = load64(e + gpt::kEntryLastLba);
        if (last < first) return fail("GPT partition %u ends before it starts", i + 1);
        // The last sector belongs to the partition: 2048 to 4095 is 2048 sectors. A range from 0
        // to the largest 64-bit value wraps to 0 and is refused as empty.
        if (!addPartition(table, i + 1, first, last - first + 1, sectorSize, disk.size())) return false;
        std::memcpy(table.partitions.back().typeGuid, e + gpt::kEntryTypeGuid, gpt::kGuidSize);
        std::memcpy(table.partitions.back().guid, e + gpt::kEntryPartitionGuid, gpt::kGuidSize);
    }
    return true;
}

// Takes the list by value, so sorting by offset leaves the caller's order alone. Comparing
// neighbours is enough: a partition that reaches over a later one also reaches over whatever
// starts between them. One that ends where the next begins passes.
bool checkNoOverlap(std::vector<Partition> partitions) {
    std::sort(partitions.begin(), partitions.end(),
              [](const Partition &a, const Partition &b) { return a.offset < b.offset; });
    for (size_t i = 1; i < partitions.size(); ++i) {
        const Partition &before = partitions[i - 1];
        if (partitions[i].offset < before.offset + before.size)
            return fail("partitions %u and %u overlap", before.number, partitions[i].number);
    }
    return true;
}

}  // namespace

bool readPartitionTable(const ByteSource &disk, PartitionTable &table) {
    table = PartitionTable();
    uint8_t sector[mbr::kSectorSize];
    if (disk.size() < sizeof sector || !disk.readAt(0, sector, sizeof sector)) return fail("disk is smaller than one sector");

    bool ok;
    if (looksLikeMbr(sector)) {
        bool protective = false;
        for (int i = 0; i < mbr::kEntryCount; ++i) protective = protective || mbrEntry(sector, i).type == kGptProtectiveType;
        ok = protective ? readGpt(disk, table) : readMbr(disk, sector, table);
    } else {
        table.kind = QZHDC_TABLE_NONE;
        table.partitions.push_back({1, 0, disk.size()});
        ok = true;
    }
    if (!ok || !checkNoOverlap(table.partitions)) {
        table.partitions.clear();
        table.cutShort.clear();
        return false;
    }
    // Logical partitions are appended when their extended slot is met, so with it in slot 1 the
    // order can be 1, 5, 6, 3 until this sort.
    std::sort(table.partitions.begin(), table.partitions.end(),
              [](const Partition &a, const Partition &b) { return a.number < b.number; });
    return true;
}

}  // namespace qzdc
