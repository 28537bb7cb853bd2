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

// The text without blanks and tabs at either end.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<double> WholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string PortNameFor(const std::string& setting) {
  // Typed into the dialog, a name easily picks up a blank, which no port
  // name carries.
  const std::string text = Trimmed(setting);
  if (std::optional<double> n = WholeNumber(text)) return NumberedPort(*n);
  return text;
}

std::string WindowsDeviceName(const std::string& port) {
  const bool com = port.size() > 3 && (port[0] | 0x20) == 'c' && (port[1] | 0x20) == 'o' &&
                   (port[2] | 0x20) == 'm' &&
                   port.find_first_not_of("0123456789", 3) == std::string::npos;
  return com ? "\\\\.\\" + port : port;
}

}  // namespace ve2
