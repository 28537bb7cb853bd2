// The trace of an update as text: one line a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ve2 {

// "  12345.678 > ED 0F 01 ...": milliseconds since the start, ">" for a
// message sent, "<" for one received, the bytes in hex.
std::string TraceLine(double milliseconds, bool sent, const uint8_t* bytes, size_t size);

}  // namespace ve2
