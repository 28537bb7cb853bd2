// Update packages and the settings file are written in the single-byte
// Windows code page 1252; the program works in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ve2 {

std::string DecodeCp1252(std::string_view bytes);

// Characters without a byte in the code page become '?'.
std::string EncodeCp1252(std::string_view utf8);

}  // namespace ve2
