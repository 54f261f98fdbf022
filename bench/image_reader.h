// The disk image opened for positional reads with the platform's own calls and nothing between:
// what the raw walks of the benchmarks read with.
#pragma once

#include <cstdint>
#include <string>

namespace qvbench {

class ImageReader {
public:
    // Throws std::runtime_error, with the platform's reason, when the image does not open.
    explicit ImageReader(const std::string &path);
    ~ImageReader();
    ImageReader(const ImageReader &) = delete;
    ImageReader &operator=(const ImageReader &) = delete;

    // Reads `length` bytes at `offset`; false unless all of them came.
    bool readAt(void *to, std::uint64_t length, std::uint64_t offset) const;

private:
    std::intptr_t handle_;  // a descriptor or a HANDLE, as the platform's file says
};

}  // namespace qvbench
