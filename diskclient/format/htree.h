// Name lookup through the hash index of a directory: from the root block through at most a few
// index levels to the one leaf block that can hold the name.
#pragma once

#include <cstdint>
#include <string>

#include "format/ext_inode.h"
#include "format/ext_volume.h"

namespace qzdc {

enum class IndexAnswer {
    Found,
    Absent,    // the index says there is no such name
    Corrupt,   // the index points outside the directory (reason as the last error)
    Unusable,  // no index, or one of a kind this reader does not know: search the blocks instead
};

IndexAnswer findIndexedEntry(const ExtVolume &volume, const Inode &directory, const std::string &name, uint32_t &number);

}  // namespace qzdc
