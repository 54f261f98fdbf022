// CRC-16 (polynomial 0x8005, reflected), the group descriptor checksum of ext4's gdt_csum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzdc {

// Continues `crc` over the bytes, without inversion (the file system starts it from ~0).
uint16_t crc16(uint16_t crc, const void *data, size_t length);

}  // namespace qzdc
