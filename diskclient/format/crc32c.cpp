#include "format/crc32c.h"

#include <cstring>

namespace qzdc {

namespace {

const uint32_t kPolynomial = 0x82F63B78u;  // reflected

// Eight tables: one byte at a time through table 0, eight bytes at a time through all of them.
struct Tables {
    uint32_t t[8][256];
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kPolynomial & (0u - (c & 1u)));
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const Tables &tables() {
    static const Tables instance;
    return instance;
}

}  // namespace

uint32_t crc32cPortable(uint32_t crc, const void *data, size_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
    const Tables &tb = tables();
    while (length >= 8) {
        uint32_t lo = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        uint32_t hi = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
        crc = tb.t[7][lo & 0xFF] ^ tb.t[6][(lo >> 8) & 0xFF] ^ tb.t[5][(lo >> 16) & 0xFF] ^ tb.t[4][lo >> 24] ^
              tb.t[3][hi & 0xFF] ^ tb.t[2][(hi >> 8) & 0xFF] ^ tb.t[1][(hi >> 16) & 0xFF] ^ tb.t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ tb.t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The processor's own CRC-32C instruction (SSE 4.2), where it has one: every inode and directory
// block of a checksummed volume goes through here, so it must cost next to nothing.
__attribute__((target("sse4.2"))) uint32_t hardwareCrc(uint32_t crc, const uint8_t *p, size_t length) {
#if defined(__x86_64__)
    uint64_t wide = crc;
    for (; length >= 8; p += 8, length -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        wide = __builtin_ia32_crc32di(wide, word);
    }
    crc = static_cast<uint32_t>(wide);
#endif
    for (; length >= 4; p += 4, length -= 4) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        crc = __builtin_ia32_crc32si(crc, word);
    }
    while (length--) crc = __builtin_ia32_crc32qi(crc, *p++);
    return crc;
}

bool haveHardwareCrc() {
    static const bool have = __builtin_cpu_supports("sse4.2");
    return have;
}
#endif

}  // namespace

uint32_t crc32c(uint32_t crc, const void *data, size_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
#if defined(__x86_64__) || defined(__i386__)
    if (haveHardwareCrc()) return hardwareCrc(crc, p, length);
#endif
    return crc32cPortable(crc, p, length);
}

}  // namespace qzdc
