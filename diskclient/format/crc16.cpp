/*
 * Works bit by bit without a table; the result can be passed back in to continue over the next
 * piece of data.
 */
#include "format/crc16.h"

namespace qzdc {

uint16_t crc16(uint16_t crc, const void *data, size_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc >> 1) ^ (0xA001u & (0u - (crc & 1u))));
    }
    return crc;
}

}  // namespace qzdc
