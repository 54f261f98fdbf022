// Directories: their entries, linear or hashed (a hashed directory's index blocks read as empty
// blocks, so one linear pass over all blocks sees every entry), in blocks or inline; name lookup;
// and resolving a path of names from the root directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/ext_inode.h"
#include "format/ext_volume.h"

namespace qzdc {

struct DirEntry {
    uint32_t inode;
    const char *name;  // not zero-terminated
    size_t nameLength;
};

// Calls visit for every entry in use that can be read, "." and ".." included; visit answers false
// to stop. Damage is passed over: a record that cannot be parsed ends its block, and a block that
// cannot be mapped or read is skipped. Answers false (with the reason of the first damage) when
// anything was skipped or `directory` is no directory; the entries visited stay visited.
bool forEachEntry(const ExtVolume &volume, const Inode &directory, const std::function<bool(const DirEntry &)> &visit);

// Entries of one directory block (or inline region) of `length` bytes, checked record by record;
// `stop` is set when visit asked to stop. `number` (the directory's inode) is for messages.
bool parseEntries(const uint8_t *data, size_t length, bool fileTypes, uint32_t number,
                  const std::function<bool(const DirEntry &)> &visit, bool &stop);

// The inode number of the entry called name: through the hash index when there is one, and when
// the index misses it or is damaged, from the blocks themselves (an index can be stale). False when
// no readable entry has the name.
bool findEntry(const ExtVolume &volume, const Inode &directory, const std::string &name, uint32_t &number);

// The inode that the names lead to from the root directory; every name but the last must be a
// directory. Symbolic links are not followed.
bool resolvePath(const ExtVolume &volume, const std::vector<std::string> &names, Inode &inode);

}  // namespace qzdc
