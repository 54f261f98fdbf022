// The name hashes that index hashed directories: legacy, half MD4 and TEA, each with names read as
// signed or unsigned bytes, seeded from the superblock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzdc {

enum class DirHash { Legacy = 0, HalfMd4 = 1, Tea = 2 };

// The major hash of a name (its lowest bit clear, as the index stores it).
uint32_t dirHash(DirHash kind, bool unsignedBytes, const uint32_t seed[4], const char *name, size_t length);

}  // namespace qzdc
