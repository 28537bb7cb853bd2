// Number conversions shared by the update file, the settings file and the
// texts that the program shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ve2 {

// The lenient reading used for every number taken from an update file.
// Blanks, tabs and line feeds are ignored wherever they stand; a sign,
// digits, a decimal point and an exponent are read, "&H" starts a
// hexadecimal and "&O" an octal number. Reading stops at the first
// character that cannot continue the number. Never fails: no number is 0.
double ReadNumber(std::string_view text);

// Strict conversion to a signed 16-bit integer: decimal or "&H" hexadecimal,
// blanks around the number allowed, a fraction rounded half to even.
// Empty, not a number or outside -32768..32767 gives nothing.
std::optional<int16_t> ToInt16Strict(std::string_view text);

// Rounds half to even, as the integer conversions of the update file do.
double RoundHalfEven(double value);

// Shortest decimal text that reads back as the same number ("16", "3.5",
// "-2"); no leading blank.
std::string ShortestDecimal(double value);

// The number text shown to the user: one leading blank for a non-negative
// number, "-" otherwise, a period as separator, no decimal point for a whole
// number, no zero before the point (" 2.5", " .4", " 28"), up to 15
// significant digits.
std::string NumberText(double value);

}  // namespace ve2
