#include "service/remote_file.h"

#include "io/last_error.h"
#include "service/remote_path.h"

namespace qzdc {

std::shared_ptr<RemoteFile> RemoteFile::open(const char *remotePath) {
    RemotePath path;
    if (!parseRemotePath(remotePath, path)) return nullptr;
    if (path.names.size() < 3 || path.trailingSlash)
        return failWith(nullptr, "%s does not name a file inside a volume", remotePath);
    auto file = std::make_shared<RemoteFile>();
    if (!findVolumeInode(path.names, file->target_)) return nullptr;
    if (!file->target_.inode.isRegular()) return failWith(nullptr, "%s is not a regular file", remotePath);
    file->reader_ = std::make_unique<FileReader>(file->target_.volume->fs, file->target_.inode);
    return file;
}

int32_t RemoteFile::noBuffer() { return failWith(-1, "no buffer"); }

bool RemoteFile::seek(uint32_t offset, uint32_t origin) {
    uint64_t base;
    switch (origin) {
    case 0:
        position_ = offset;
        return true;
    case 1:
        base = position_;
        break;
    case 2:
        base = length();
        break;
    default:
        return fail("unknown seek origin %u", origin);
    }
    // From the start the offset counts unsigned (up to 4 GiB); from the position or the end it is
    // a signed 32-bit step, so that it can go back.
    const int64_t delta = static_cast<int32_t>(offset);
    if (delta < 0 && static_cast<uint64_t>(-delta) > base) return fail("seek before the start of the file");
    // Positions are answered as signed 64-bit values, so none may pass INT64_MAX.
    if (delta > 0 && base > static_cast<uint64_t>(INT64_MAX - delta)) return fail("seek past the largest position");
    position_ = base + static_cast<uint64_t>(delta);
    return true;
}

}  // namespace qzdc
