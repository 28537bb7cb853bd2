// The device's fixed keys. Index 0 is unused so that entry k is key byte k.
#pragma once

#include <array>
#include <cstdint>

namespace ve2 {

// Descrambles image-file bytes, one entry per block row 1..16.
inline constexpr std::array<uint8_t, 17> ImageKey = {
    0x00, 0x5C, 0xA3, 0x17, 0xE8, 0x3B, 0xC4, 0x72, 0x8D,
    0x26, 0xD9, 0x41, 0xBE, 0x6A, 0x95, 0x0F, 0xF0};

// Scrambles the data bytes D1..D16 of block and page messages: "RwKqTzMbHxNcVjLp".
inline constexpr std::array<uint8_t, 17> DataXorKey = {
    0x00, 'R', 'w', 'K', 'q', 'T', 'z', 'M', 'b', 'H', 'x', 'N', 'c', 'V', 'j', 'L', 'p'};

// Carried in D9..D16 of the control commands and in the start-up
// announcements: "KBL-7159" for the KPU, "SBL-3826" for the SPU.
inline constexpr std::array<uint8_t, 9> KpuLoaderKey = {0x00, 'K', 'B', 'L', '-', '7', '1', '5', '9'};
inline constexpr std::array<uint8_t, 9> SpuLoaderKey = {0x00, 'S', 'B', 'L', '-', '3', '8', '2', '6'};

}  // namespace ve2
