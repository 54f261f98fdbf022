// disks: the recorder's hard disks as the disk-client sees them, each with its volumes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "qzhdc.h"
#include "quelvar.h"
#include "report.h"
#include "system.h"

namespace qvcli {

static const char kDisksHelp[] =
    "usage: quelvar disks [--scan]\n"
    "List the recorder's hard disks that the disk-client library sees and, under each, its\n"
    "volumes with their file system, size and the path that reaches them.\n"
    "QZDISKCLIENT_DISKS names the disks: images or devices, or auto for this machine's disks.\n"
    "  --scan  list this machine's disks that hold a partition table or an ext file system,\n"
    "          whatever QZDISKCLIENT_DISKS says (as QZDISKCLIENT_DISKS=auto does)\n";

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

// Prints the volumes of one disk; false when the disk cannot be opened or listed.
static bool printVolumes(const QuelvarDriveRecord &record, const std::string &diskName) {
    IOHandle *drive = Quelvar_OpenPhysicalDrive(&record.head);
    if (!drive) return reportFailure("disks", "QZNVR://" + diskName, "cannot open the disk");
    std::vector<QuelvarVolumeRecord> volumes(QUELVAR_MAX_VOLUMES);
    uint32_t count = 0;
    bool listed = Quelvar_GetLogicVolume(drive, nullptr, volumes.data(), &count) == 0;
    Quelvar_CloseHandle(drive);
    if (!listed) return reportFailure("disks", "QZNVR://" + diskName, "cannot list the volumes");
    for (uint32_t i = 0; i < count && i < QUELVAR_MAX_VOLUMES; ++i) {
        NvrVolumeEntry v;
        std::memcpy(&v, volumes[i].payload, sizeof v);
        std::string name = "p" + std::to_string(v.number);
        std::string path = "QZNVR://" + diskName;
        path += "/" + name;
        std::printf("  %-4s %-12s %-6s %s\n", name.c_str(), humanSize(joinHalves(v.sizeLow, v.sizeHigh)).c_str(),
                    fileSystemName(v.fsKind), path.c_str());
    }
    return true;
}

int runDisks(const Args &args) {
    ParsedArgs parsed;
    int exitCode = kSuccess;
    bool scan = false;
    if (!parseCommand({"disks", kDisksHelp, {{0, "scan", &scan}}, 0, ""}, args, parsed, exitCode)) return exitCode;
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
        reportFailure("disks", "QZNVR://", "cannot list the disks");
        return kFailed;
    }
    int status = kSuccess;
    std::printf("%-6s %-12s %-6s %-8s %s\n", "DISK", "SIZE", "TABLE", "VOLUMES", "SOURCE");
    for (uint32_t i = 0; i < count && i < drives.size(); ++i) {
        NvrDiskEntry d;
        std::memcpy(&d, drives[i].payload, sizeof d);
        std::string name(d.name, strnlen(d.name, sizeof d.name));
        std::string label(d.label, strnlen(d.label, sizeof d.label));
        std::printf("%-6s %-12s %-6s %-8u %s\n", name.c_str(), humanSize(joinHalves(d.sizeLow, d.sizeHigh)).c_str(),
                    tableName(d.tableKind), d.volumeCount, label.c_str());
        if (!printVolumes(drives[i], name)) status = kFailed;
    }
    return status;
}

}  // namespace qvcli
