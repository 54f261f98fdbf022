#include "format/crc32c.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
__attribute__((target("sse4.2"))) uint32_t serialCrc(uint32_t crc, const uint8_t *p, size_t length) {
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

#if defined(__x86_64__)
// One instruction's result waits for the one before, so a long buffer goes faster as three lanes
// of 8-byte words computed side by side, joined at the end: the CRC of A then B then C is that of
// A moved on past B and C, plus that of B (from 0) moved on past C, plus that of C (from 0). Moving a
// CRC on by n bytes is a multiplication by x^(8n) modulo the polynomial: a carry-less multiply by
// a constant, reduced by the CRC instruction.
const unsigned kMaxLaneWords = 170;  // lanes of a 4 KiB block

// Multiplies the (reflected) remainder by x^bits, one bit at a time: for the constants only.
uint32_t timesXPower(uint32_t crc, unsigned bits) {
    while (bits--) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
    return crc;
}

__attribute__((target("sse4.2,pclmul"))) uint32_t moveOn(uint32_t crc, uint64_t constant) {
    __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(crc)),
                                           _mm_cvtsi64_si128(static_cast<long long>(constant)), 0);
    return static_cast<uint32_t>(__builtin_ia32_crc32di(0, static_cast<uint64_t>(_mm_cvtsi128_si64(product))));
}

// The constants that move a CRC on past one lane and past two, for lanes of 1 to kMaxLaneWords
// words. The multiply-and-reduce step adds a fixed power of x of its own; it is found by trying
// (not derived), so that a table that would not match is never used.
struct LaneConstants {
    bool usable = false;
    uint64_t pastOne[kMaxLaneWords + 1] = {};
    uint64_t pastTwo[kMaxLaneWords + 1] = {};
    LaneConstants() {
        if (!__builtin_cpu_supports("sse4.2") || !__builtin_cpu_supports("pclmul")) return;
        const uint32_t one = 0x80000000u;  // the polynomial 1, reflected
        for (unsigned offset = 30; offset <= 34 && !usable; ++offset) {
            if (moveOn(0x1234567u, timesXPower(one, 64 - offset)) != timesXPower(0x1234567u, 64)) continue;
            usable = true;
            uint32_t past = timesXPower(one, 64 - offset), pastTwice = timesXPower(one, 128 - offset);
            for (unsigned words = 1; words <= kMaxLaneWords; ++words) {
                pastOne[words] = past;
                pastTwo[words] = pastTwice;
                past = timesXPower(past, 64);
                pastTwice = timesXPower(pastTwice, 128);
            }
        }
    }
};

const LaneConstants &laneConstants() {
    static const LaneConstants constants;
    return constants;
}

__attribute__((target("sse4.2,pclmul"))) uint32_t hardwareCrc(uint32_t crc, const uint8_t *p, size_t length) {
    const LaneConstants &k = laneConstants();
    while (k.usable && length >= 192) {  // three lanes of 8 words at least
        size_t words = std::min<size_t>(length / 24, kMaxLaneWords);
        const uint8_t *b = p + 8 * words, *c = b + 8 * words;
        uint64_t lane0 = crc, lane1 = 0, lane2 = 0;
        for (size_t i = 0; i < 8 * words; i += 8) {
            uint64_t w0, w1, w2;
            std::memcpy(&w0, p + i, 8);
            std::memcpy(&w1, b + i, 8);
            std::memcpy(&w2, c + i, 8);
            lane0 = __builtin_ia32_crc32di(lane0, w0);
            lane1 = __builtin_ia32_crc32di(lane1, w1);
            lane2 = __builtin_ia32_crc32di(lane2, w2);
        }
        crc = moveOn(static_cast<uint32_t>(lane0), k.pastTwo[words]) ^ moveOn(static_cast<uint32_t>(lane1), k.pastOne[words]) ^
              static_cast<uint32_t>(lane2);
        p += 24 * words;
        length -= 24 * words;
    }
    return serialCrc(crc, p, length);
}
#elif defined(__i386__)
uint32_t hardwareCrc(uint32_t crc, const uint8_t *p, size_t length) { return serialCrc(crc, p, length); }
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
