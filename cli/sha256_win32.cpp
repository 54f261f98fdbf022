/*
 * Hashes through two BCrypt handles, the SHA-256 provider and a hash made from it. The constructor
 * stores them once both exist, so a non-null state_ means a complete pair; without it update skips
 * its loop and hexDigest gives an empty string.
 */
#include <windows.h>
#include <bcrypt.h>

#include "sha256.h"

namespace qvcli {

Sha256::Sha256() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no buffer given, BCrypt allocates the hash object's memory itself and frees it in
    // BCryptDestroyHash.
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
        return;
    }
    algorithm_ = algorithm;
    state_ = hash;
}

Sha256::~Sha256() {
    if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    if (algorithm_) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
}

void Sha256::update(const void *data, size_t size) {
    const unsigned char *at = static_cast<const unsigned char *>(data);
    while (state_ && size > 0) {  // BCrypt takes at most 4 GiB - 1 per call
        // Pieces of 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5.
        ULONG piece = size > 0x40000000u ? 0x40000000u : ULONG(size);
        BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(at), piece, 0);
        at += piece;
        size -= piece;
    }
}

std::string Sha256::hexDigest() {
    unsigned char digest[32];
    if (!state_ || BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), digest, sizeof digest, 0) != 0) return "";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace qvcli
