/*
 * Reads the image with pread, which takes its offset as an argument and leaves the descriptor's
 * position alone, so readAt needs no seek; a read cut short by the image's end answers false.
 */
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "bench_data.h"
#include "image_reader.h"

namespace qvbench {

ImageReader::ImageReader(const std::string &path) : handle_(open(path.c_str(), O_RDONLY)) {
    if (handle_ < 0) throw std::runtime_error(systemFailure("open of " + path));
}

ImageReader::~ImageReader() { close(static_cast<int>(handle_)); }

bool ImageReader::readAt(void *to, std::uint64_t length, std::uint64_t offset) const {
    return pread(static_cast<int>(handle_), to, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

}  // namespace qvbench
