/*
 * Reads numbers leniently for the update file and strictly for 16-bit fields, both through the
 * same radix and decimal readers, and formats numbers as text. The strict path adds trimming, a
 * check that the whole text was used, and half-even rounding.
 */
#include "updatefile/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ve2 {
namespace {

bool IsIgnoredBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 exceeds any radix, so callers treat it as the end of the digits or as a bad digit.
  return 99;
}

// Reads the whole part after "&H" or "&O".
double ReadRadix(std::string_view s, int radix) {
  double value = 0;
  for (char c : s) {
    int d = DigitValue(c);
    if (d >= radix) break;
    value = value * radix + d;
  }
  return value;
}

// Reads [sign] digits [. digits] [E [sign] digits] from the start of s and
// returns the number and how many characters it used (0 for no number).
double ReadDecimal(std::string_view s, size_t& used) {
  std::string text;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') { text += s[i++]; ++digits; }
  if (i < s.size() && s[i] == '.') {
    text += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { text += s[i++]; ++digits; }
  }
  // A lone sign or point has no digit and is no number.
  if (digits == 0) { used = 0; return 0; }
  // An exponent counts only when at least one digit follows it.
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      text += 'e';
      text.append(s.substr(i + 1, j - i - 1));
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') text += s[j++];
      i = j;
    }
  }
  used = i;
  double value = std::strtod(text.c_str(), nullptr);
  // A result too large for a double gives 0.
  return std::isfinite(value) ? value : 0;
}

}  // namespace

double ReadNumber(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (!IsIgnoredBlank(c)) s += c;
  // An ampersand followed by any other letter gives 0.
  if (s.size() >= 2 && s[0] == '&') {
    if (s[1] == 'H' || s[1] == 'h') return ReadRadix(std::string_view(s).substr(2), 16);
    if (s[1] == 'O' || s[1] == 'o') return ReadRadix(std::string_view(s).substr(2), 8);
    return 0;
  }
  size_t used = 0;
  return ReadDecimal(s, used);
}

double RoundHalfEven(double value) {
  // nearbyint follows the current rounding mode, which is to-nearest-even
  // unless someone changed it; do it by hand to be safe.
  double floor = std::floor(value);
  double diff = value - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  // At exactly half the even neighbour wins, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// Blanks inside the number are not skipped here, so "1 2" leaves text unused and fails.
// Hexadecimal takes no sign: "&HFFFF" is 65535 and falls outside the range instead of becoming -1.
std::optional<int16_t> ToInt16Strict(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  size_t last = text.find_last_not_of(" \t");
  std::string_view s = text.substr(first, last - first + 1);

  double value = 0;
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    std::string_view hex = s.substr(2);
    if (hex.empty()) return std::nullopt;
    for (char c : hex)
      if (DigitValue(c) >= 16) return std::nullopt;
    value = ReadRadix(hex, 16);
  } else {
    size_t used = 0;
    value = ReadDecimal(s, used);
    if (used == 0 || used != s.size()) return std::nullopt;
  }
  // Rounding comes before the range check, so "32767.5" rounds to 32768 and is refused.
  value = RoundHalfEven(value);
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<int16_t>(value);
}

std::string ShortestDecimal(double value) {
  if (value == 0) return "0";  // also for -0
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), res.ptr);
}

std::string NumberText(double value) {
  if (value == 0) return " 0";
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%.15G", value);
  std::string s(buf.data());
  std::string sign = " ";
  // %.15G gives "-0.25" for -0.25; the sign is split off and the leading zero dropped, giving
  // "-.25".
  if (s[0] == '-') { sign = "-"; s.erase(0, 1); }
  if (s.size() >= 2 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
  return sign + s;
}

}  // namespace ve2
