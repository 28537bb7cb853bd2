// What the system says about its serial ports, and the texts built from
// it for the user: the port table and the reason a port would not open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ve2 {

struct PortInfo {
  std::string name;  // what the port text box takes: COM4, /dev/ttyUSB0
  std::string description;
  std::string manufacturer;
  std::optional<uint16_t> vendorId;  // USB adapters only
  std::optional<uint16_t> productId;
};

// USB vendor and product id from a device's hardware id as Windows gives
// it ("USB\\VID_0403&PID_6001&REV_0600", "FTDIBUS\\VID_0403+PID_6001+..."); left
// unset when the id carries none.
void UsbIdsFromHardwareId(const std::string& hardwareId, PortInfo& info);
// Port order for lists: COM2 before COM10, otherwise by the text.
bool PortNameLess(const std::string& a, const std::string& b);

// The columns of the port table, as the dialog and the headless program
// show them; ids as four hex digits, empty when unknown.
std::vector<std::string> PortInfoColumns(const PortInfo& info);
std::vector<std::string> PortInfoHeadings();  // Port, description, maker, VID, PID
// The whole table as text, one port a line under a heading line, columns
// padded to line up; a line of its own when there is no port.
std::string PortTable(const std::vector<PortInfo>& ports);

enum class PortFailure { Other, NotFound, Permission, Busy, Settings };

// Why port `port` did not open, one line. `system` is the system's own
// text. `group` is the group owning the device where access is granted by
// group (Linux); with it a permission failure says how to get access.
std::string PortFailureText(PortFailure kind, const std::string& port, const std::string& system,
                            const std::optional<std::string>& group);

}  // namespace ve2
