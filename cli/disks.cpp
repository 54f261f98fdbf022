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
    const char *named = std::getenv(kDisksVariable);
    if (scanned || (named && std::strcmp(named, "auto") == 0)) {
        reportFailure("disks", "QZNVR://",
                      "no disk seen by the disk-client: no disk of this machine that can be read holds a "
                      "partition table or an ext file system");
    } else if (named && *named) {
        reportFailure("disks", "QZNVR://", "no disk seen by the disk-client (QZDISKCLIENT_DISKS names the disk images)");
    } else {
        reportFailure("disks", "QZNVR://", "no disk seen by the disk-client: QZDISKCLIENT_DISKS names none");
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

static uint64_t joinHalves(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

struct Volume {
    std::string name, path, fileSystem;
    uint64_t size;
};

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
    std::vector<QuelvarVolumeRecord> volumes(QUELVAR_MAX_VOLUMES);
    uint32_t count = 0;
    bool listed = Quelvar_GetLogicVolume(drive, nullptr, volumes.data(), &count) == 0;
    std::string reason = listed ? "" : failureReason(diskPath(disk.name), "refused");
    Quelvar_CloseHandle(drive);
    if (!listed) {
        disk.problem = "cannot list the volumes: " + reason;
        return false;
    }
    for (uint32_t i = 0; i < count && i < QUELVAR_MAX_VOLUMES; ++i) {
        NvrVolumeEntry v;
        std::memcpy(&v, volumes[i].payload, sizeof v);
        Volume volume;
        volume.name = "p" + std::to_string(v.number);
        volume.path = diskPath(disk.name) + "/" + volume.name;
        volume.fileSystem = fileSystemName(v.fsKind);
        volume.size = joinHalves(v.sizeLow, v.sizeHigh);
        disk.volumes.push_back(volume);
    }
    return true;
}

static std::string sizeText(uint64_t size) { return size > kSaneLength ? "-" : humanSize(size); }

static void printTable(const std::vector<Disk> &disks) {
    // Column widths from the longest value, so that the columns stay aligned.
    size_t nameWidth = 4, sizeWidth = 4, tableWidth = 5;
    for (const Disk &d : disks) {
        nameWidth = std::max(nameWidth, d.name.size());
        sizeWidth = std::max(sizeWidth, sizeText(d.size).size());
        tableWidth = std::max(tableWidth, std::max(d.table.size(), size_t(7)));
        for (const Volume &v : d.volumes) {
            nameWidth = std::max(nameWidth, v.name.size() + 2);
            sizeWidth = std::max(sizeWidth, humanSize(v.size).size());
        }
    }
    int n = int(nameWidth), s = int(sizeWidth), t = int(tableWidth);
    print("%-*s  %-*s  %-*s  %-7s  %s\n", n, "DISK", s, "SIZE", t, "TABLE", "VOLUMES", "SOURCE");
    for (const Disk &d : disks) {
        print("%-*s  %-*s  %-*s  %-7u  %s\n", n, d.name.c_str(), s, sizeText(d.size).c_str(), t, d.table.c_str(),
              d.volumeCount, d.label.c_str());
        for (const Volume &v : d.volumes)
            print("  %-*s  %-*s  %-*s  %s\n", n - 2, v.name.c_str(), s, humanSize(v.size).c_str(), t,
                  v.fileSystem.c_str(), v.path.c_str());
    }
}

static void printJson(const std::vector<Disk> &disks) {
    print("{\"disks\":[");
    for (size_t i = 0; i < disks.size(); ++i) {
        const Disk &d = disks[i];
        print("%s{\"name\":%s,\"size\":%llu,\"table\":%s,\"source\":%s,\"error\":%s,\"volumes\":[", i ? "," : "",
              jsonString(d.name).c_str(), static_cast<unsigned long long>(d.size), jsonString(d.table).c_str(),
              jsonString(d.label).c_str(), d.problem.empty() ? "null" : jsonString(d.problem).c_str());
        for (size_t k = 0; k < d.volumes.size(); ++k) {
            const Volume &v = d.volumes[k];
            print("%s{\"name\":%s,\"path\":%s,\"size\":%llu,\"fileSystem\":%s}", k ? "," : "",
                  jsonString(v.name).c_str(), jsonString(v.path).c_str(), static_cast<unsigned long long>(v.size),
                  jsonString(v.fileSystem).c_str());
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
    if (scan) setEnvironment(kDisksVariable, "auto");

    DiskDescriptor header{};
    uint32_t count = 0;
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
    for (uint32_t i = 0; i < count && i < drives.size(); ++i) {
        NvrDiskEntry d;
        std::memcpy(&d, drives[i].payload, sizeof d);
        Disk disk;
        disk.name.assign(d.name, strnlen(d.name, sizeof d.name));
        disk.label.assign(d.label, strnlen(d.label, sizeof d.label));
        disk.table = tableName(d.tableKind);
        disk.size = joinHalves(d.sizeLow, d.sizeHigh);
        disk.volumeCount = d.volumeCount;
        if (!readVolumes(drives[i], disk)) status = kFailed;
        disks.push_back(disk);
    }
    if (json)
        printJson(disks);
    else
        printTable(disks);
    for (const Disk &d : disks)
        if (!d.problem.empty()) reportFailure("disks", diskPath(d.name), d.problem);
    return status;
}

}  // namespace qvcli
