/*
 * Runs the digest in an OpenSSL context that state_ holds from construction to destruction. A
 * failed start leaves state_ null, and then update does nothing and hexDigest gives an empty
 * string.
 */
#include <openssl/evp.h>

#include "sha256.h"

namespace qvcli {

static std::string hex(const unsigned char *bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < size; ++i) {
        // High half first: 0xa7 gives 'a', then '7'.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

Sha256::Sha256() {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1) {
        state_ = context;
        return;
    }
    // Reached with null or with a context that would not start; EVP_MD_CTX_free accepts both.
    EVP_MD_CTX_free(context);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(state_)); }

void Sha256::update(const void *data, size_t size) {
    if (state_) EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(state_), data, size);
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!state_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(state_), digest, &size) != 1) return "";
    return hex(digest, size);
}

}  // namespace qvcli
