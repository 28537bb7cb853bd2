/*
 * Formats one message as a trace line: the milliseconds in a field 11 wide with three decimals, a
 * direction mark, then each byte as two uppercase hex digits.
 */
#include "app/trace.h"

#include <cstdio>

namespace ve2 {

std::string TraceLine(double milliseconds, bool sent, const uint8_t* bytes, size_t size) {
  char head[32];
  std::snprintf(head, sizeof head, "%11.3f %c", milliseconds, sent ? '>' : '<');
  std::string line = head;
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < size; ++i) {
    line += ' ';
    line += digits[bytes[i] >> 4];
    line += digits[bytes[i] & 15];
  }
  return line;
}

}  // namespace ve2
