/*
 * Opens a regular file inside a volume and reads it from a movable position. open() hands out an
 * object only once volume, inode and reader are set, which read() relies on when it uses reader_
 * unchecked. read() and seek() both change position_ without a lock, so calls on one object must
 * not overlap.
 */
#include "remote_file.h"

#include "directory.h"
#include "last_error.h"
#include "remote_path.h"

std::shared_ptr<RemoteFile> RemoteFile::open(const char *remotePath) {
    RemotePath path;
    if (!parseRemotePath(remotePath, path)) return nullptr;
    uint32_t disk = 0, volume = 0;
    // The names hd0, p1, a are enough; hd0, p1 alone lead to a volume and are refused.
    if (path.names.size() < 3 || path.trailingSlash || !parseNumberedName(path.names[0], "hd", disk) ||
        !parseNumberedName(path.names[1], "p", volume)) {
        fail("%s does not name a file inside a volume", remotePath);
        return nullptr;
    }
    auto file = std::make_shared<RemoteFile>();
    file->volume_ = mountVolume(disk, volume);
    if (!file->volume_) return nullptr;
    std::vector<std::string> inside(path.names.begin() + 2, path.names.end());
    if (!resolvePath(file->volume_->fs, inside, file->inode_)) return nullptr;
    if (!file->inode_.isRegular()) {
        fail("%s is not a regular file", remotePath);
        return nullptr;
    }
    file->reader_ = std::make_unique<FileReader>(file->volume_->fs, file->inode_);
    return file;
}

int32_t RemoteFile::read(void *buffer, uint32_t size) {
    // The count is returned as int32_t, with -1 for failure, so one call delivers at most
    // INT32_MAX bytes.
    if (size > INT32_MAX) size = INT32_MAX;
    if (size > 0 && !buffer) {
        fail("no buffer");
        return -1;
    }
    int64_t got = reader_->readAt(position_, buffer, size);
    if (got < 0) return -1;
    position_ += static_cast<uint64_t>(got);
    return static_cast<int32_t>(got);
}

bool RemoteFile::seek(uint32_t offset, uint32_t origin) {
    switch (origin) {
    case 0:
        position_ = offset;
        return true;
    case 1:
        position_ += offset;
        return true;
    // Here the offset counts backwards from the end: 30 in a file of 100 bytes gives position 70.
    case 2:
        if (offset > length()) return fail("seek before the start of the file");
        position_ = length() - offset;
        return true;
    default:
        return fail("unknown seek origin %u", origin);
    }
}
