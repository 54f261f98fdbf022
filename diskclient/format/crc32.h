// The CRC-32 of GPT headers and partition arrays (reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzdc {

uint32_t crc32(const void *data, size_t length);

}  // namespace qzdc
