// The CRC-32 of GPT headers and partition arrays (reflected polynomial 0xEDB88320), and its
// most-significant-bit-first form, the checksum of version 1 of journal checksumming.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzdc {

uint32_t crc32(const void *data, size_t length);

// Polynomial 0x04C11DB7, most significant bit first, continuing `crc` without inversion.
uint32_t crc32BigEndian(uint32_t crc, const void *data, size_t length);

}  // namespace qzdc
