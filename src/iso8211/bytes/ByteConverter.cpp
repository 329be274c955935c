/*
 * Turns a bit count into the window's last index: 12 bits give 1.
 */
#include "iso8211/bytes/ByteConverter.h"

namespace ISO8211 {

ByteConverter::ByteConverter(const std::uint8_t* byte, int length, bool bMSOF)
    : m_byte(byte), m_last((length + 7) / 8 - 1), m_msof(bMSOF) {}

}  // namespace ISO8211
