// The checksum of one block of a directory, on volumes with metadata_csum: a leaf block ends in a
// record that holds it; the root and the inner nodes of a hash index carry it after their entries.
// Lookups take directory blocks checked once from the volume's kept blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/ext_inode.h"
#include "format/ext_volume.h"

namespace qzdc {

// Checks block `logical` of `directory` (at `physical` on the volume, for the reason) and sets
// `entryBytes` to how much of it holds entries (a leaf's checksum record is not one). False (with
// the block and what it is named) when the checksum does not match.
bool checkDirectoryBlock(const ExtVolume &volume, const Inode &directory, uint64_t logical, uint64_t physical,
                         const uint8_t *block, size_t &entryBytes);

// Block `logical` of `directory` (at `physical` on the volume) from the volume's kept blocks, read
// and checked as checkDirectoryBlock does, the check made once while the block stays kept. Null
// (with the reason) when it cannot be read or fails its checksum.
HeldBlock keptDirectoryBlock(const ExtVolume &volume, const Inode &directory, uint64_t logical, uint64_t physical,
                             size_t &entryBytes);

}  // namespace qzdc
