// The library's exported entry points. Each checks its arguments, finds its handle, and answers
// the contract's failure value for anything it cannot do; no exception leaves them.
#include <cstring>

#include "io/last_error.h"
#include "qzhdc.h"
#include "service/disk_catalog.h"
#include "service/handle_table.h"
#include "service/remote_file.h"
#include "service/remote_path.h"
#include "service/remote_search.h"
#include "service/volume_path.h"

namespace qzdc {
namespace {

const uint32_t kFailed = 1;
const uint32_t kDone = 0;
const uint32_t kSeekFailed = 0xFFFFFFFFu;

// Runs body with a fresh error text; an exception (memory that cannot be had) becomes `failure`.
template <class Result, class Body>
Result guarded(Result failure, Body body) {
    // Cleared first, so the text the host asks for afterwards belongs to this call and not to an
    // earlier one.
    clearLastError();
    try {
        return body();
    } catch (...) {
        return failWith(failure, "out of memory");
    }
}

HandleTable &handles() { return HandleTable::instance(); }
// The calls on an open file are the ones made most often: they hold the file without a lock.
using FileUse = HandleTable::Use<RemoteFile>;

// Null passes through as 0. A disk with a bad table is refused, so QZHDC_GetDriverList need not
// test tableOk on a disk it gets from a handle.
uint32_t addDiskHandle(std::unique_ptr<OpenDisk> disk) {
    if (!disk) return 0;
    // The text still tells why the table failed, so nothing between openDisk() and here may
    // replace it; it is copied before failWith writes the new one.
    if (!disk->tableOk) return failWith(0u, "hd%u: %s", disk->index, std::string(lastErrorText()).c_str());
    return handles().add(HandleKind::Disk, std::shared_ptr<OpenDisk>(std::move(disk)));
}

uint32_t openDiskHandle(uint32_t index) { return addDiskHandle(openDisk(index)); }

// The disk that a remote path begins with ("/hdN/...").
bool diskOfPath(const char *remotePath, RemotePath &path, uint32_t &index) {
    if (!parseRemotePath(remotePath, path)) return false;
    if (path.names.empty()) return fail("%s names no disk", remotePath);
    return diskNumber(path.names[0], index);
}

// Whether a path inside a disk ("/hdN/pM/dir...") names a directory.
bool isDirectory(const RemotePath &path) {
    VolumeInode target;
    if (!findVolumeInode(path.names, target)) return false;
    // fail() answers false, so a target that is no directory sets the text and gives false in one
    // expression.
    return target.inode.isDirectory() || fail("not a directory");
}

// `area` must have room for QUELVAR_MAX_VOLUMES entries: what the host put in the count is not
// read.
uint32_t listVolumes(const OpenDisk &disk, NvrVolumeEntry *area, uint32_t *count) {
    *count = describeVolumes(disk, area, QUELVAR_MAX_VOLUMES);
    // The listing succeeds; its text then tells that the disk is shorter than its table.
    if (!disk.table.cutShort.empty()) fail("%s", disk.table.cutShort.c_str());
    return kDone;
}

}  // namespace
}  // namespace qzdc

using namespace qzdc;

extern "C" {

// Works in two steps: a null array asks for the number of disks, then *count tells the array's
// room. The configuration is read anew each time, so the two answers may differ.
QZHDC_API uint32_t QZHDC_CALL QZHDC_GetHardDiskList(NvrDiskEntry *array, uint32_t *count) {
    return guarded(kFailed, [&] {
        if (!count) return failWith(kFailed, "no count");
        std::vector<std::string> disks = configuredDisks();
        if (!array) {
            *count = static_cast<uint32_t>(disks.size());
            return kDone;
        }
        uint32_t filled = 0;
        // With 3 disks and room for 2, two entries are filled and the count stays 2; with room for
        // 8 it becomes 3.
        for (; filled < *count && filled < disks.size(); ++filled) {
            // Passing the list read above keeps all entries on one numbering. A disk that does not
            // open still gets its entry, and the call goes on.
            std::unique_ptr<OpenDisk> disk = openDisk(filled, disks);
            describeDisk(filled, disks[filled], disk.get(), array[filled]);
        }
        *count = filled;
        return kDone;
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_OpenHardDisk(const NvrDiskEntry *entry) {
    return guarded(0u, [&]() -> uint32_t {
        if (!entry) return failWith(0u, "no disk entry");
        std::vector<std::string> disks = configuredDisks(size_t(entry->index) + 1);
        if (entry->index >= disks.size()) return failWith(0u, "there is no disk hd%u", entry->index);
        std::unique_ptr<OpenDisk> disk = openDisk(entry->index, disks);
        if (!disk) return 0;
        // The index alone could by now mean another source, so name and size are hashed again: an
        // image grown from 1000 to 2000 bytes no longer matches its old entry, short of a hash
        // collision.
        if (entry->identity != sourceIdentity(disk->source, disk->file->size()))
            return failWith(0u, "the entry of hd%u is stale: the configuration changed", entry->index);
        return addDiskHandle(std::move(disk));
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_OpenHardDiskByRName(const char *remotePath) {
    return guarded(0u, [&]() -> uint32_t {
        RemotePath path;
        uint32_t index = 0;
        if (!diskOfPath(remotePath, path, index)) return 0;
        // "/hd0" has one name and passes; "/hd0/p1" has two and is refused.
        if (path.names.size() != 1) return failWith(0u, "%s is not a disk", remotePath);
        return openDiskHandle(index);
    });
}

// The path may name a directory on the disk, but the handle is for the whole disk. "/hd0" alone
// has nothing below it to look up.
QZHDC_API uint32_t QZHDC_CALL QZHDC_OpenHardDiskByDir(const char *remotePath) {
    return guarded(0u, [&]() -> uint32_t {
        RemotePath path;
        uint32_t index = 0;
        if (!diskOfPath(remotePath, path, index)) return 0;
        if (path.names.size() > 1 && !isDirectory(path)) return 0;
        return openDiskHandle(index);
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_GetDriverList(uint32_t diskHandle, NvrVolumeEntry *area, uint32_t *count) {
    return guarded(kFailed, [&] {
        if (!area || !count) return failWith(kFailed, "no area or count");
        std::shared_ptr<OpenDisk> disk = handles().get<OpenDisk>(diskHandle);
        if (!disk) return kFailed;
        return listVolumes(*disk, area, count);
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_GetDriverListByRName(const char *remotePath, NvrVolumeEntry *area,
                                                        uint32_t *count) {
    return guarded(kFailed, [&] {
        if (!area || !count) return failWith(kFailed, "no area or count");
        RemotePath path;
        uint32_t index = 0;
        if (!diskOfPath(remotePath, path, index)) return kFailed;
        if (path.names.size() != 1) return failWith(kFailed, "%s is not a disk", remotePath);
        // Opened for this call only: no handle is made, and the disk is let go on return.
        std::unique_ptr<OpenDisk> disk = openDisk(index);
        if (!disk) return kFailed;
        if (!disk->tableOk) return kFailed;
        return listVolumes(*disk, area, count);
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_GetVolumeDetails(const char *remotePath, NvrVolumeDetails *details) {
    return guarded(kFailed, [&] {
        if (!details) return failWith(kFailed, "no details area");
        RemotePath path;
        uint32_t index = 0, number = 0;
        if (!diskOfPath(remotePath, path, index)) return kFailed;
        if (path.names.size() != 2) return failWith(kFailed, "%s is not a volume", remotePath);
        if (!volumeNumber(path.names[1], number)) return kFailed;
        std::unique_ptr<OpenDisk> disk = openDisk(index);
        if (!disk || !disk->tableOk) return kFailed;
        return describeVolumeDetails(*disk, number, *details) ? kDone : kFailed;
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_OpenFindFileByRName(const char *remotePath) {
    return guarded(0u, [&]() -> uint32_t {
        std::shared_ptr<RemoteSearch> search = RemoteSearch::open(remotePath);
        // The table takes its own share, so the search outlives this call; if the table is full,
        // the search ends with the local share.
        return search ? handles().add(HandleKind::Search, search) : 0;
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_GetFindFile(uint32_t searchHandle, NvrFindEntry *first) {
    return guarded(kFailed, [&] {
        if (!first) return failWith(kFailed, "no entry area");
        std::shared_ptr<RemoteSearch> search = handles().get<RemoteSearch>(searchHandle);
        if (!search) return kFailed;
        // Copies one record with its link as it stands: the records behind it stay with the
        // search, so the host must keep the handle open while it follows them.
        std::memcpy(first, &search->first(), sizeof *first);
        if (!search->leftOut().empty()) fail("%s", search->leftOut().c_str());  // kept for the host to ask
        return kDone;
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_OpenFileByRName(const char *remotePath) {
    return guarded(0u, [&]() -> uint32_t {
        std::shared_ptr<RemoteFile> file = RemoteFile::open(remotePath);
        // The kind must equal RemoteFile::kKind, which a lookup compares before it casts the
        // object.
        return file ? handles().add(HandleKind::File, file) : 0;
    });
}

// Gives an ordinary File handle, so the read, seek and length calls take it too.
QZHDC_API uint32_t QZHDC_CALL QZHDC_OpenAVFileByRName(const char *remotePath) {
    return QZHDC_OpenFileByRName(remotePath);
}

QZHDC_API int32_t QZHDC_CALL QZHDC_ReadFile(uint32_t fileHandle, void *buffer, uint32_t size) {
    return guarded(-1, [&] {
        // Held until the body returns, so a close on another thread cannot end the file in
        // mid-read.
        const FileUse file(handles(), fileHandle);
        return file ? file->read(buffer, size) : -1;
    });
}

// The handle is not looked up: an open one and a made-up one get the same answer.
QZHDC_API int32_t QZHDC_CALL QZHDC_WriteFile(uint32_t, const void *, uint32_t) {
    return guarded(-1, [] { return failWith(-1, "disks are served read-only"); });
}

QZHDC_API int64_t QZHDC_CALL QZHDC_GetFileLength(uint32_t fileHandle) {
    // The result type is named because a bare -1 would make it int, too narrow for a 64-bit
    // length.
    return guarded<int64_t>(-1, [&]() -> int64_t {
        const FileUse file(handles(), fileHandle);
        return file ? static_cast<int64_t>(file->length()) : -1;
    });
}

QZHDC_API int64_t QZHDC_CALL QZHDC_GetFileCurrentPosition(uint32_t fileHandle) {
    return guarded<int64_t>(-1, [&]() -> int64_t {
        const FileUse file(handles(), fileHandle);
        return file ? static_cast<int64_t>(file->position()) : -1;
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_SeekFile(uint32_t fileHandle, uint32_t offset, uint32_t origin) {
    return guarded(kSeekFailed, [&] {
        const FileUse file(handles(), fileHandle);
        if (!file || !file->seek(offset, origin)) return kSeekFailed;
        // Holds the low 32 bits: position 0x100000010 is answered as 0x10, and
        // QZHDC_GetFileCurrentPosition gives it whole.
        return static_cast<uint32_t>(file->position());
    });
}

QZHDC_API uint32_t QZHDC_CALL QZHDC_CloseHandle(uint32_t handle) {
    // Closes handles of whatever kind, as remove() does not ask for one.
    return guarded(kFailed, [&] { return handles().remove(handle) ? kDone : kFailed; });
}

// Must not go through guarded(), which would clear the very text asked for.
QZHDC_API const char *QZHDC_CALL QZHDC_LastErrorText(void) { return lastErrorText(); }

}  // extern "C"
