// Fuzz target: any bytes as a whole disk. The partition table is read, each volume mounted, every
// directory listed and every file read (within bounds that keep one input fast), as a host would
// browse it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/directory.h"
#include "format/ext_volume.h"
#include "format/file_reader.h"
#include "format/inode_cache.h"
#include "format/partition_table.h"
#include "io/byte_source.h"
#include "service/remote_path.h"
#include "wildcard.h"

using namespace qzdc;

namespace {

const int kMaxDepth = 8;
const size_t kMaxEntries = 4096;
const uint64_t kMaxBytesPerFile = 1 << 20;
const size_t kLookups = 8;

// `path` holds the names that lead from the root to `dir`; each child is also reached again by
// resolving its whole path, as a host's open does.
void walk(const ExtVolume &fs, const Inode &dir, int depth, std::vector<std::string> &path, std::vector<uint8_t> &buffer) {
    std::vector<std::pair<uint32_t, std::string>> children;
    std::vector<std::string> names;
    forEachEntry(fs, dir, [&](const DirEntry &e) {
        wildcard::matches("*a?b*", std::string_view(e.name, e.nameLength));
        bool dots = (e.nameLength == 1 && e.name[0] == '.') || (e.nameLength == 2 && !std::memcmp(e.name, "..", 2));
        if (!dots) children.emplace_back(e.inode, std::string(e.name, e.nameLength));
        if (names.size() < kLookups) names.emplace_back(e.name, e.nameLength);
        return children.size() < kMaxEntries;
    });
    // Lookups by name go through the hash index where there is one.
    names.push_back("no-such-name");
    for (const std::string &name : names) {
        uint32_t number = 0;
        findEntry(fs, dir, name, number);
        path.push_back(name);
        Inode resolved;
        resolvePath(fs, path, resolved);
        path.pop_back();
    }
    // Inodes are read as a listing reads them, through its cache of inode-table blocks.
    InodeCache cache(fs);
    for (const auto &child : children) {
        Inode inode;
        if (!cache.readInode(child.first, inode)) continue;
        if (inode.isDirectory() && depth < kMaxDepth) {
            path.push_back(child.second);
            walk(fs, inode, depth + 1, path, buffer);
            path.pop_back();
        }
        if (!inode.isRegular()) continue;
        FileReader reader(fs, inode);
        uint64_t limit = reader.size() < kMaxBytesPerFile ? reader.size() : kMaxBytesPerFile;
        for (uint64_t at = 0; at < limit;) {
            int64_t got = reader.readAt(at, buffer.data(), buffer.size());
            if (got <= 0) break;
            at += static_cast<uint64_t>(got);
        }
        // The last bytes too: where a large file's mapping runs deepest.
        if (reader.size() > limit) reader.readAt(reader.size() - 1, buffer.data(), 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MemorySource disk(data, size);
    PartitionTable table;
    if (!readPartitionTable(disk, table)) return 0;
    std::vector<uint8_t> buffer(65536);
    for (const Partition &p : table.partitions) {
        WindowSource window(disk, p.offset, p.size);
        probeFileSystemKind(window);
        // A mutated image rarely keeps its checksums: half the inputs (by length) read past them, so
        // that the structures behind them stay reachable. A journal that needs recovery is replayed.
        MountOptions options;
        options.verifyChecksums = size % 2 == 0;
        ExtVolume fs;
        Inode root;
        std::vector<std::string> names;
        if (fs.mount(window, options) && fs.readInode(2, root)) walk(fs, root, 0, names, buffer);
    }
    RemotePath path;
    std::string text(reinterpret_cast<const char *>(data), size < 512 ? size : 512);
    parseRemotePath(text.c_str(), path);
    return 0;
}
