// disks: the recorder's hard disks as the disk-client sees them, each with its volumes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "json_output.h"
#include "qzhdc.h"
#include "quelvar.h"
#include "read_file.h"
#include "report.h"
#include "storage.h"
#include "system.h"

namespace qvcli {

static const char kDisksHelp[] =
    "usage: quelvar disks [--scan] [--json]\n"
    "List the recorder's hard disks that the disk-client library sees and, under each, its\n"
    "volumes with their size, file system and the path that reaches them.\n"
    "QZDISKCLIENT_DISKS names the disks: images or devices, or auto for this machine's disks.\n"
    "  --scan  list this machine's disks that hold a partition table or an ext file system,\n"
    "          whatever QZDISKCLIENT_DISKS says (as QZDISKCLIENT_DISKS=auto does)\n"
    "  --json  one JSON document (see the README for its fields)\n";

static const char kDisksVariable[] = "QZDISKCLIENT_DISKS";

// Why no disk was seen, and what to do about it when nothing names one.
static void reportNoDisk(bool scanned) {
    // An empty variable is treated like an unset one, and only that case prints the hint on how to
    // name disks. A scan or "auto" has already looked at this machine, so naming images is not
    // suggested there.
    const char *named = std::getenv(kDisksVariable);
    if (scanned || (named && std::strcmp(named, "auto") == 0)) {
        reportFailure("disks", QUELVAR_NVR_PREFIX,
                      "no disk seen by the disk-client: no disk of this machine that can be read holds a "
                      "partition table or an ext file system");
    } else if (named && *named) {
        reportFailure("disks", QUELVAR_NVR_PREFIX, "no disk seen by the disk-client (QZDISKCLIENT_DISKS names the disk images)");
    } else {
        reportFailure("disks", QUELVAR_NVR_PREFIX, "no disk seen by the disk-client: QZDISKCLIENT_DISKS names none");
        std::fprintf(stderr,
                     "  name the disk images or devices in QZDISKCLIENT_DISKS (%s),\n"
                     "  or set it to auto for this machine's disks; quelvar disks --scan lists those\n",
                     kDiskListExample);
    }
}

static const char *tableName(uint32_t kind) {
    switch (kind) {
    case QZHDC_TABLE_NONE: return "none";
    case QZHDC_TABLE_MBR: return "MBR";
    case QZHDC_TABLE_GPT: return "GPT";
    default: return "?";
    }
}

static const char *fileSystemName(uint32_t kind) {
    switch (kind) {
    case QZHDC_FS_EXT2: return "ext2";
    case QZHDC_FS_EXT3: return "ext3";
    case QZHDC_FS_EXT4: return "ext4";
    default: return "unknown";
    }
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. Low
// 0 and high 1 give 4294967296.
static uint64_t joinHalves(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

struct Volume {
    std::string name, path, fileSystem;
    uint64_t size;
    bool detailed = false;  // the disk-client told where it lies and what it is
    NvrVolumeDetails details{};
};

// "0fc63daf-8483-4772-8e79-3d69d8477de4": a GUID as GPT stores it (its first three fields
// little-endian), or a UUID as ext stores it (big-endian, when mixed is false). "" for zeros.
static std::string guidText(const uint8_t *bytes, bool mixed) {
    // Position i of the text takes byte mixedOrder[i]. The stored bytes af 3d c6 0f are read in
    // the order 3, 2, 1, 0 and print as 0fc63daf; from index 8 on the order is unchanged.
    static const int mixedOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    bool zero = true;
    for (int i = 0; i < 16; ++i) zero = zero && bytes[i] == 0;
    if (zero) return "";
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[mixed ? mixedOrder[i] : i]);
        text += hex;
        // Dashes follow bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping.
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    return text;
}

// The partition type by its usual name, as partition tools show it.
static std::string typeText(const NvrVolumeDetails &d) {
    // The keys must stay in lower case with dashes, because they are compared as text with what
    // guidText writes.
    static const struct {
        const char *guid, *name;
    } gptTypes[] = {
        {"0fc63daf-8483-4772-8e79-3d69d8477de4", "Linux filesystem"},
        {"0657fd6d-a4ab-43c4-84e5-0933c84b4f4f", "Linux swap"},
        {"e6d6d379-f507-44c2-a23c-238f2a3df928", "Linux LVM"},
        {"a19d880f-05fc-4d3b-a006-743f0f84911e", "Linux RAID"},
        {"c12a7328-f81f-11d2-ba4b-00a0c93ec93b", "EFI System"},
        {"21686148-6449-6e6f-744e-656564454649", "BIOS boot"},
        {"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "Microsoft basic data"},
    };
    static const struct {
        uint32_t type;
        const char *name;
    } mbrTypes[] = {{0x83, "Linux"}, {0x82, "Linux swap"}, {0x8E, "Linux LVM"}, {0xFD, "Linux RAID"},
                    {0x07, "NTFS/exFAT"}, {0x0B, "FAT32"}, {0x0C, "FAT32 (LBA)"}, {0xEF, "EFI System"}};
    // A type GUID that is not zero decides alone, and an unknown one is shown as it is. Only a
    // zero GUID falls through to the MBR type byte, where 0x83 gives "Linux", 0 gives "-" and an
    // unlisted 0x05 gives "0x05".
    std::string guid = guidText(d.typeGuid, true);
    if (!guid.empty()) {
        for (const auto &t : gptTypes)
            if (guid == t.guid) return t.name;
        return guid;
    }
    for (const auto &t : mbrTypes)
        if (d.mbrType == t.type) return t.name;
    if (d.mbrType == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", d.mbrType);
    return text;
}

// The file system's UUID, or the partition's own GUID when the volume holds no file system.
static std::string uuidText(const NvrVolumeDetails &d) {
    // The two identifiers are stored in different byte orders, hence the different flags. The
    // table has one column for both; the JSON output keeps them apart.
    std::string uuid = guidText(d.fsUuid, false);
    if (uuid.empty()) uuid = guidText(d.partitionGuid, true);
    return uuid.empty() ? "-" : uuid;
}

struct Disk {
    std::string name, label, table;
    uint64_t size;
    uint32_t volumeCount;
    std::vector<Volume> volumes;
    std::string problem;  // why its volumes cannot be shown, "" when they can
};

static std::string diskPath(const std::string &name) { return QUELVAR_NVR_PREFIX + name; }

// The volumes of one disk; false, with the reason, when the disk cannot be opened or listed.
static bool readVolumes(const QuelvarDriveRecord &record, Disk &disk) {
    // Checked before the disk is opened: a size beyond this limit is taken as a sign that the name
    // does not lead to a disk. sizeText shows such a size as "-".
    if (disk.size > kSaneLength) {
        disk.problem = "not a disk or disk image (a folder?): the disk-client answers a size of " +
                       std::to_string(disk.size) + " bytes";
        return false;
    }
    IOHandle *drive = Quelvar_OpenPhysicalDrive(&record.head);
    if (!drive) {
        disk.problem = "cannot open the disk: " + failureReason(diskPath(disk.name), "refused");
        return false;
    }
    // count goes in as 0 and so tells the call nothing about the room available; the buffer
    // therefore has the maximum number of records from the start.
    std::vector<QuelvarVolumeRecord> volumes(QUELVAR_MAX_VOLUMES);
    uint32_t count = 0;
    bool listed = Quelvar_GetLogicVolume(drive, nullptr, volumes.data(), &count) == 0;
    // A listing given with a reason (a disk shorter than its table) shows its volumes and the reason.
    std::string reason = listed ? diskClientErrorText() : failureReason(diskPath(disk.name), "refused");
    // Closed on both outcomes, and only after the reason was read, so the text kept is that of the
    // listing and not of the close.
    Quelvar_CloseHandle(drive);
    if (!listed) {
        disk.problem = "cannot list the volumes: " + reason;
        return false;
    }
    // May be set although the listing succeeded, so a disk can carry volumes and a problem
    // together. Callers have to check the problem as well as the return value.
    disk.problem = reason;
    for (uint32_t i = 0; i < count && i < QUELVAR_MAX_VOLUMES; ++i) {
        NvrVolumeEntry v;
        // Copied out instead of cast, so the payload needs no particular alignment.
        std::memcpy(&v, volumes[i].payload, sizeof v);
        Volume volume;
        volume.name = "p" + std::to_string(v.number);
        volume.path = diskPath(disk.name) + "/" + volume.name;
        volume.fileSystem = fileSystemName(v.fsKind);
        volume.size = joinHalves(v.sizeLow, v.sizeHigh);
        // The path built above is the key for this lookup. A sector size of 0 counts as no
        // details, which keeps volumeRow from dividing by zero.
        volume.detailed = diskClientVolumeDetails(volume.path, volume.details) && volume.details.sectorSize != 0;
        disk.volumes.push_back(volume);
    }
    return true;
}

static std::string sizeText(uint64_t size) { return size > kSaneLength ? "-" : humanSize(size); }

// Columns as wide as their longest value, two spaces apart; the last one unpadded.
class Columns {
public:
    // Widths grow with the rows, so add the whole table before asking for a line; a line made
    // earlier could be padded too narrowly.
    void add(std::vector<std::string> row) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths_.size() <= i) widths_.push_back(0);
            widths_[i] = std::max(widths_[i], row[i].size());
        }
        rows_.push_back(std::move(row));
    }
    std::string line(size_t row, const std::string &indent) const {
        std::string text = indent;
        const std::vector<std::string> &cells = rows_[row];
        for (size_t i = 0; i < cells.size(); ++i) {
            text += cells[i];
            // In a column 6 wide, "p1" is followed by 6 - 2 + 2 = 6 spaces, so the next cell
            // starts at offset 8 whatever the length of this one.
            if (i + 1 < cells.size()) text += std::string(widths_[i] - cells[i].size() + 2, ' ');
        }
        return text;
    }

private:
    std::vector<size_t> widths_;
    std::vector<std::vector<std::string>> rows_;
};

static std::vector<std::string> volumeRow(const Volume &v) {
    if (!v.detailed) return {v.name, humanSize(v.size), v.fileSystem, v.path};
    // Start and end in sectors of the partition table, as partition tools show them.
    const NvrVolumeDetails &d = v.details;
    // start and size are in bytes, and the end is the last sector inside the volume. Start 1048576
    // and size 1048576 with 512-byte sectors give 2048 and 4096 - 1 = 4095.
    uint64_t first = d.start / d.sectorSize, last = (d.start + d.size) / d.sectorSize - 1;
    return {v.name,         humanSize(v.size), v.fileSystem, std::to_string(first), std::to_string(last),
            typeText(d),    uuidText(d),       v.path};
}

static void printTable(const std::vector<Disk> &disks) {
    // One Columns object serves the volumes of all disks, so their tables line up with one another
    // although they are printed separately.
    Columns diskColumns, volumeColumns;
    diskColumns.add({"DISK", "SIZE", "TABLE", "VOLUMES", "SOURCE"});
    for (const Disk &d : disks)
        diskColumns.add({d.name, sizeText(d.size), d.table, std::to_string(d.volumeCount), d.label});
    // One volume with details is enough to choose the long header for the whole output.
    bool detailed = false;
    for (const Disk &d : disks)
        for (const Volume &v : d.volumes) detailed = detailed || v.detailed;
    if (detailed)
        volumeColumns.add({"VOLUME", "SIZE", "FS", "START", "END", "TYPE", "UUID", "PATH"});
    else
        volumeColumns.add({"VOLUME", "SIZE", "FS", "PATH"});
    for (const Disk &d : disks)
        for (const Volume &v : d.volumes) volumeColumns.add(volumeRow(v));
    // Row 0 is the header, and the index runs on from disk to disk, since the rows were added in
    // the same order. With 2 and 3 volumes, the first disk prints rows 1 and 2, the second rows 3
    // to 5.
    size_t volumeRowAt = 1;
    for (size_t i = 0; i < disks.size(); ++i) {
        // The header is repeated for each disk, with a blank line before all but the first; the
        // disk's own row is i + 1 because the header took row 0.
        print("%s%s\n", i ? "\n" : "", diskColumns.line(0, "").c_str());
        print("%s\n", diskColumns.line(i + 1, "").c_str());
        if (disks[i].volumes.empty()) continue;
        print("%s\n", volumeColumns.line(0, "  ").c_str());
        for (size_t k = 0; k < disks[i].volumes.size(); ++k) print("%s\n", volumeColumns.line(volumeRowAt++, "  ").c_str());
    }
}

// Written piece by piece, with the comma put before an element unless it is the first. Sizes are
// raw bytes here, even one that the table would show as "-".
static void printJson(const std::vector<Disk> &disks) {
    print("{\"disks\":[");
    for (size_t i = 0; i < disks.size(); ++i) {
        const Disk &d = disks[i];
        print("%s{\"name\":%s,\"size\":%llu,\"table\":%s,\"source\":%s,\"error\":%s,\"volumes\":[", i ? "," : "",
              jsonString(d.name).c_str(), static_cast<unsigned long long>(d.size), jsonString(d.table).c_str(),
              jsonString(d.label).c_str(), d.problem.empty() ? "null" : jsonString(d.problem).c_str());
        for (size_t k = 0; k < d.volumes.size(); ++k) {
            const Volume &v = d.volumes[k];
            print("%s{\"name\":%s,\"path\":%s,\"size\":%llu,\"fileSystem\":%s", k ? "," : "",
                  jsonString(v.name).c_str(), jsonString(v.path).c_str(), static_cast<unsigned long long>(v.size),
                  jsonString(v.fileSystem).c_str());
            // Without details these fields are left out altogether, not set to null. start stays
            // in bytes, unlike the table's START, and sectorSize is given so a reader can convert
            // it.
            if (v.detailed) {
                const NvrVolumeDetails &dd = v.details;
                // guidText answers "" for an identifier of zeros, which becomes null here instead
                // of an empty string.
                auto orNull = [](const std::string &text) { return text.empty() ? std::string("null") : jsonString(text); };
                print(",\"start\":%llu,\"sectorSize\":%u,\"type\":%s,\"mbrType\":%u,\"typeGuid\":%s,"
                      "\"partitionGuid\":%s,\"uuid\":%s",
                      static_cast<unsigned long long>(dd.start), dd.sectorSize, jsonString(typeText(dd)).c_str(),
                      dd.mbrType, orNull(guidText(dd.typeGuid, true)).c_str(),
                      orNull(guidText(dd.partitionGuid, true)).c_str(), orNull(guidText(dd.fsUuid, false)).c_str());
            }
            print("}");
        }
        print("]}");
    }
    print("]}\n");
}

int runDisks(const Args &args) {
    bool json = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    bool scan = false;
    if (!parseCommand({"disks", kDisksHelp, {{0, "scan", &scan}, {0, "json", &json}}, 0, ""}, args, parsed, exitCode))
        return exitCode;
    if (!parsed.operands.empty()) return reportUsage("disks", "takes no PATH");
    // Has to come before the first request for drives below, and replaces whatever the user had
    // set for this process.
    if (scan) setEnvironment(kDisksVariable, "auto");

    DiskDescriptor header{};
    uint32_t count = 0;
    // The first call asks only for the number of drives, the second fills the records. A failed
    // call and a count of 0 are reported alike as no disk seen.
    if (Quelvar_GetPhysicalDrive(&header, nullptr, &count) != 0 || count == 0) {
        reportNoDisk(scan);
        return kFailed;
    }
    std::vector<QuelvarDriveRecord> drives(count);
    if (Quelvar_GetPhysicalDrive(nullptr, drives.data(), &count) != 0) {
        reportFailure("disks", QUELVAR_NVR_PREFIX, "cannot list the disks: " + failureReason(QUELVAR_NVR_PREFIX, "refused"));
        return kFailed;
    }
    std::vector<Disk> disks;
    int status = kSuccess;
    // The second call writes count again, so the loop is also bounded by the records allocated
    // from the first answer.
    for (uint32_t i = 0; i < count && i < drives.size(); ++i) {
        NvrDiskEntry d;
        std::memcpy(&d, drives[i].payload, sizeof d);
        Disk disk;
        // strnlen stops at the field's end, so a name that fills it without a closing zero is
        // still read correctly.
        disk.name.assign(d.name, strnlen(d.name, sizeof d.name));
        disk.label.assign(d.label, strnlen(d.label, sizeof d.label));
        disk.table = tableName(d.tableKind);
        disk.size = joinHalves(d.sizeLow, d.sizeHigh);
        // Taken from the drive's record, not from the volumes read later, so the table can show a
        // number even when the listing fails.
        disk.volumeCount = d.volumeCount;
        // One disk with a problem makes the command fail, but the disk is still kept and the
        // remaining ones are still read.
        if (!readVolumes(drives[i], disk) || !disk.problem.empty()) status = kFailed;
        disks.push_back(disk);
    }
    if (json)
        printJson(disks);
    else
        printTable(disks);
    // Problems are reported after the listing, so they do not break into the table; in JSON mode
    // they appear here as well as in the "error" field.
    for (const Disk &d : disks)
        if (!d.problem.empty()) reportFailure("disks", diskPath(d.name), d.problem);
    return status;
}

}  // namespace qvcli
