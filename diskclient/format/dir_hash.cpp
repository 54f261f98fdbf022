/*
 * Turns a name into the 32-bit key of a directory index. The legacy hash runs over the whole name
 * at once, while the other two cut it into chunks, pack each into words and mix them into a state
 * that starts from the seed and carries over from chunk to chunk. The results must match what is
 * stored on disk, so constants, step order and byte signedness cannot change.
 */
#include "format/dir_hash.h"

namespace qzdc {

namespace {

// The shift must be 1 to 31, since shifting by 32 is undefined; the callers here pass 3 to 19.
uint32_t rotateLeft(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Byte 0xE9 is 233 unsigned but -23 signed, so the two readings differ only for names with bytes
// above 0x7F.
int byteValue(const char *name, size_t i, bool unsignedBytes) {
    return unsignedBytes ? static_cast<unsigned char>(name[i]) : static_cast<signed char>(name[i]);
}

uint32_t legacyHash(const char *name, size_t length, bool unsignedBytes) {
    uint32_t hash0 = 0x12a3fe2d, hash1 = 0x37abe8f9;
    for (size_t i = 0; i < length; ++i) {
        uint32_t hash = hash1 + (hash0 ^ static_cast<uint32_t>(byteValue(name, i, unsignedBytes) * 7152373));
        // Folds a set top bit back in: 0x80000005 becomes 6.
        if (hash & 0x80000000u) hash -= 0x7fffffff;
        hash1 = hash0;
        hash0 = hash;
    }
    return hash0 << 1;
}

// Packs up to 4 * words bytes of the name into words, padded with the name's length.
void packName(const char *name, size_t length, bool unsignedBytes, uint32_t *out, int words) {
    // A remaining length of 5 gives the pad 0x05050505.
    uint32_t pad = static_cast<uint32_t>(length) | (static_cast<uint32_t>(length) << 8);
    pad |= pad << 16;
    uint32_t value = pad;
    size_t take = length < static_cast<size_t>(words) * 4 ? length : static_cast<size_t>(words) * 4;
    for (size_t i = 0; i < take; ++i) {
        // Four bytes push the pad out entirely, fewer leave part of it on top: "abcde" packs as
        // 0x61626364, then 0x05050565. A negative byte also borrows from the bytes above it.
        value = static_cast<uint32_t>(byteValue(name, i, unsignedBytes)) + (value << 8);
        if (i % 4 == 3) {
            *out++ = value;
            value = pad;
            --words;
        }
    }
    // Writes the partly filled word, or a plain pad when the name ended on a word boundary; a full
    // output gets nothing more.
    if (--words >= 0) *out++ = value;
    while (--words >= 0) *out++ = pad;
}

void halfMd4(uint32_t buf[4], const uint32_t in[8]) {
    auto f = [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); };
    // The two terms never share a set bit, so the sum acts as an or: each bit is the majority of
    // the three.
    auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) + ((x ^ y) & z); };
    auto h = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    // The leading 0 makes these octal.
    const uint32_t k2 = 013240474631u, k3 = 015666365641u;
    uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];
#define QZ_ROUND(fn, a, b, c, d, x, s) (a += fn(b, c, d) + (x), a = rotateLeft(a, s))
    QZ_ROUND(f, a, b, c, d, in[0], 3);
    QZ_ROUND(f, d, a, b, c, in[1], 7);
    QZ_ROUND(f, c, d, a, b, in[2], 11);
    QZ_ROUND(f, b, c, d, a, in[3], 19);
    QZ_ROUND(f, a, b, c, d, in[4], 3);
    QZ_ROUND(f, d, a, b, c, in[5], 7);
    QZ_ROUND(f, c, d, a, b, in[6], 11);
    QZ_ROUND(f, b, c, d, a, in[7], 19);
    QZ_ROUND(g, a, b, c, d, in[1] + k2, 3);
    QZ_ROUND(g, d, a, b, c, in[3] + k2, 5);
    QZ_ROUND(g, c, d, a, b, in[5] + k2, 9);
    QZ_ROUND(g, b, c, d, a, in[7] + k2, 13);
    QZ_ROUND(g, a, b, c, d, in[0] + k2, 3);
    QZ_ROUND(g, d, a, b, c, in[2] + k2, 5);
    QZ_ROUND(g, c, d, a, b, in[4] + k2, 9);
    QZ_ROUND(g, b, c, d, a, in[6] + k2, 13);
    QZ_ROUND(h, a, b, c, d, in[3] + k3, 3);
    QZ_ROUND(h, d, a, b, c, in[7] + k3, 9);
    QZ_ROUND(h, c, d, a, b, in[2] + k3, 11);
    QZ_ROUND(h, b, c, d, a, in[6] + k3, 15);
    QZ_ROUND(h, a, b, c, d, in[1] + k3, 3);
    QZ_ROUND(h, d, a, b, c, in[5] + k3, 9);
    QZ_ROUND(h, c, d, a, b, in[0] + k3, 11);
    QZ_ROUND(h, b, c, d, a, in[4] + k3, 15);
#undef QZ_ROUND
    buf[0] += a;
    buf[1] += b;
    buf[2] += c;
    buf[3] += d;
}

// The packed name serves as the key and the first two state words as the data; the other two stay
// as they were.
void tea(uint32_t buf[4], const uint32_t in[4]) {
    uint32_t sum = 0, b0 = buf[0], b1 = buf[1];
    for (int n = 0; n < 16; ++n) {
        sum += 0x9E3779B9u;
        b0 += ((b1 << 4) + in[0]) ^ (b1 + sum) ^ ((b1 >> 5) + in[1]);
        b1 += ((b0 << 4) + in[2]) ^ (b0 + sum) ^ ((b0 >> 5) + in[3]);
    }
    buf[0] += b0;
    buf[1] += b1;
}

}  // namespace

uint32_t dirHash(DirHash kind, bool unsignedBytes, const uint32_t seed[4], const char *name, size_t length) {
    // A file system without a hash seed hashes from MD4's initial values.
    uint32_t buf[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // A single nonzero word is enough for the whole seed to be taken, zeros included.
    if (seed[0] || seed[1] || seed[2] || seed[3])
        for (int i = 0; i < 4; ++i) buf[i] = seed[i];
    uint32_t hash = 0;
    switch (kind) {
    case DirHash::Legacy:
        hash = legacyHash(name, length, unsignedBytes);
        break;
    case DirHash::HalfMd4:
        // Passes all that remains, not the chunk's size: a 40-byte name fills one chunk, then
        // packs 8 bytes padded with 0x08. An empty name leaves the starting state as the hash.
        for (size_t at = 0; at < length; at += 32) {
            uint32_t in[8];
            packName(name + at, length - at, unsignedBytes, in, 8);
            halfMd4(buf, in);
        }
        hash = buf[1];
        break;
    case DirHash::Tea:
        for (size_t at = 0; at < length; at += 16) {
            uint32_t in[4];
            packName(name + at, length - at, unsignedBytes, in, 4);
            tea(buf, in);
        }
        hash = buf[0];
        break;
    }
    // In an index the lowest bit marks a leaf that continues the previous leaf's hash, and the
    // largest value is kept as the end mark of a listing in hash order: a name's hash has neither.
    hash &= ~1u;
    // 0xFFFFFFFE becomes 0xFFFFFFFC, the next lower even value.
    if (hash == (0x7fffffffu << 1)) hash = 0x7ffffffeu << 1;
    return hash;
}

}  // namespace qzdc
