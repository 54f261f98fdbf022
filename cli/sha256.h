// SHA-256 of a stream of bytes, by the platform's own implementation (OpenSSL's libcrypto on
// Linux, BCrypt on Windows).
#pragma once

#include <cstddef>
#include <string>

namespace qvcli {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    bool ok() const { return state_ != nullptr; }  // false: the platform refused to start one
    void update(const void *data, size_t size);
    std::string hexDigest();  // lower-case hex of the 32 bytes; the object is done with then

private:
    void *state_ = nullptr;
    void *algorithm_ = nullptr;
};

}  // namespace qvcli
