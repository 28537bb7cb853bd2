/*
 * Builds the user-facing port texts from plain port values. It reads USB ids out of Windows
 * hardware ids, orders port names with their numbers compared as numbers, and lays out the port
 * table padded by screen columns. It also turns a failure kind, the system's text and the device's
 * group into one reason line. Headings and rows come from the same column functions, so the
 * table's columns match.
 */
#include "platform/portinfo.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/platformtexts.h"

namespace ve2 {
namespace {

// Four lowercase hex digits, or empty when the id is unknown; 1027 gives "0403".
std::string Hex4(const std::optional<uint16_t>& id) {
  if (!id) return {};
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(*id));
  return text;
}

// Width on screen: UTF-8 continuation bytes take no column.
size_t Columns(const std::string& s) {
  // Counts only the bytes that are not of the form 10xxxxxx, so a two-byte umlaut counts as one
  // column.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string WithSystemText(const std::string& text, const std::string& system) {
  return system.empty() ? text : text + " (" + system + ")";
}

}  // namespace

void UsbIdsFromHardwareId(const std::string& hardwareId, PortInfo& info) {
  auto hexAfter = [&hardwareId](const char* key) -> std::optional<uint16_t> {
    // Reads exactly four hex digits after the first place the key occurs; fewer than four
    // characters left, or a non-hex one, gives no value.
    const size_t at = hardwareId.find(key);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + std::char_traits<char>::length(key);
    if (hardwareId.size() < from + 4) return std::nullopt;
    unsigned value = 0;
    for (size_t i = from; i < from + 4; ++i) {
      const char c = hardwareId[i];
      // OR-ing with 0x20 folds A-F to a-f, so both cases parse.
      const int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<uint16_t>(value);
  };
  const std::optional<uint16_t> vid = hexAfter("VID_"), pid = hexAfter("PID_");
  // Both ids or neither: a hardware id with a VID but no PID leaves the info unchanged.
  if (vid && pid) {
    info.vendorId = vid;
    info.productId = pid;
  }
}

bool PortNameLess(const std::string& a, const std::string& b) {
  // The text before the trailing digits, then the number they make.
  auto split = [](const std::string& s) {
    size_t digits = s.size();
    while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
    std::string number = s.substr(digits);
    // Leading zeros go; an all-zero number such as "COM00" becomes empty, since min caps npos at
    // the size.
    number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
    // Tuples compare prefix, then digit count, then digits, then the whole name: "COM2" beats
    // "COM10" on count 1 < 2, and "COM02" vs "COM2" is settled by the whole text.
    return std::make_tuple(s.substr(0, digits), number.size(), number, s);
  };
  return split(a) < split(b);
}

std::vector<std::string> PortInfoHeadings() {
  return {PlatformT(PlatformText::HeadPort), PlatformT(PlatformText::HeadDescription),
          PlatformT(PlatformText::HeadManufacturer), "VID", "PID"};
}

std::vector<std::string> PortInfoColumns(const PortInfo& info) {
  return {info.name, info.description, info.manufacturer, Hex4(info.vendorId), Hex4(info.productId)};
}

std::string PortTable(const std::vector<PortInfo>& ports) {
  if (ports.empty()) return PlatformT(PlatformText::NoPorts) + "\n";
  std::vector<std::vector<std::string>> rows{PortInfoHeadings()};
  for (const PortInfo& p : ports) rows.push_back(PortInfoColumns(p));
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Columns(row[i]));
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's widest entry plus two spaces; the last column gets no padding.
      if (i + 1 < row.size()) line += std::string(width[i] - Columns(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string PortFailureText(PortFailure kind, const std::string& port, const std::string& system,
                            const std::optional<std::string>& group) {
  switch (kind) {
    case PortFailure::NotFound:
      return WithSystemText(PlatformT(PlatformText::PortNotFound, {port}), system);
    case PortFailure::Busy:
      return WithSystemText(PlatformT(PlatformText::PortBusy, {port}), system);
    case PortFailure::Settings:
      return WithSystemText(PlatformT(PlatformText::PortSettings, {port}), system);
    case PortFailure::Permission:
      if (!group) {
        // Where access is not granted by group, a refused port is mostly
        // one that another program holds.
        return WithSystemText(PlatformT(PlatformText::PortNoAccess, {port}), system);
      }
      if (*group == "root") {
        // Joining root would grant far more than the port: the port wants
        // a group of its own.
        const std::string device = port.substr(port.rfind('/') + 1);
        return WithSystemText(PlatformT(PlatformText::PortNoPermission, {port}), system) +
               PlatformT(PlatformText::PortRootGroup, {device});
      }
      return WithSystemText(PlatformT(PlatformText::PortNoPermission, {port}), system) +
             PlatformT(PlatformText::PortGroup, {group->empty() ? std::string("dialout") : *group});
    case PortFailure::Other:
      break;
  }
  // Reached by Other and by any value the switch does not list.
  return WithSystemText(PlatformT(PlatformText::PortNotOpened, {port}), system);
}

}  // namespace ve2
