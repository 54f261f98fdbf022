// Reads of big-endian integers from on-disk byte buffers (the journal stores its fields so).
#pragma once

#include <cstdint>

namespace qzdc {

inline uint16_t loadBe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t loadBe32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline uint64_t loadBe64(const uint8_t *p) { return static_cast<uint64_t>(loadBe32(p)) << 32 | loadBe32(p + 4); }

}  // namespace qzdc
