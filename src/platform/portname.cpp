#include "platform/portname.h"

#include <cmath>
#include <optional>

namespace ve2 {
namespace {

std::string NumberedPort(double n) {
  if (!(n >= 1 && n <= 255) || std::floor(n) != n) return {};
  int number = static_cast<int>(n);
#ifdef _WIN32
  return "COM" + std::to_string(number);
#else
  return "/dev/ttyS" + std::to_string(number - 1);
#endif
}

std::optional<double> WholeNumber(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  size_t last = text.find_last_not_of(" \t");
  double value = 0;
  for (size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string PortNameFor(const std::string& text) {
  if (std::optional<double> n = WholeNumber(text)) return NumberedPort(*n);
  if (text.find_first_not_of(" \t") == std::string::npos) return {};
  return text;
}

}  // namespace ve2
