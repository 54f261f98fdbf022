// CRC-32C (Castagnoli), the checksum of ext4's metadata_csum and of JBD2 journals v2 and v3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzdc {

// Continues `crc` over the bytes, in the file systems' convention: no inversion on the way in or
// out, so a checksum that starts from ~0 is fed as crc32c(~0u, ...) and stored as it comes back.
uint32_t crc32c(uint32_t crc, const void *data, size_t length);

// The same without the processor's CRC instruction (crc32c uses it where there is one).
uint32_t crc32cPortable(uint32_t crc, const void *data, size_t length);

}  // namespace qzdc
