/*
 * Converts between code page 1252 bytes and UTF-8. Bytes below 0x80 and from 0xA0 up are the same
 * code points, so only 0x80..0x9F go through kHigh, in both directions.
 */
#include "updatefile/codepage.h"

#include <array>
#include <cstdint>

namespace ve2 {
namespace {

// 0x80..0x9F; the five unassigned bytes keep their C1 control value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, which is enough here since every decoded character is below U+10000.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Searches kHigh for the character: U+20AC is found at index 0 and becomes byte 0x80.
char ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string DecodeCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string EncodeCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<uint8_t>(utf8[i]);
    char32_t c = b;
    size_t len = 1;
    // The lead byte fixes the length, and each continuation byte adds six bits: E2 82 AC gives
    // 0x02, then 0x82, then 0x20AC, which becomes byte 0x80.
    if (b >= 0xF0) { len = 4; c = b & 0x07; }
    else if (b >= 0xE0) { len = 3; c = b & 0x0F; }
    else if (b >= 0xC0) { len = 2; c = b & 0x1F; }
    else if (b >= 0x80) { out += '?'; ++i; continue; }  // stray continuation byte
    // A sequence cut off at the end gives one '?' and stops.
    if (i + len > utf8.size()) { out += '?'; break; }
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out += ToCp1252(c);
    i += len;
  }
  return out;
}

}  // namespace ve2
