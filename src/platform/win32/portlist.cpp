/*
 * Lists the serial ports present now: SERIALCOMM in the registry gives the names, and the device
 * manager's Ports class adds a description, maker and USB ids by port name. AvailablePorts keeps
 * only SERIALCOMM's names, sorts them with PortNameLess and drops repeats.
 */
#include "platform/win32/portlist.h"

#include "platform/win32/winapi.h"
// After windows.h:
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

#include "platform/win32/systemtext.h"

namespace ve2 {
namespace {

// Counted sizes from the registry may include ending nulls; they are cut off before conversion.
std::string TrimmedUtf8(const wchar_t* text, size_t size) {
  while (size > 0 && text[size - 1] == L'\0') --size;
  return Utf8FromWide(text, size);
}

// The ports that are there now: value data of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM.
std::vector<std::string> SerialCommNames() {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  // valueSize counts characters and dataSize counts bytes; a value too long for its buffer fails
  // and is skipped.
  for (DWORD i = 0;; ++i) {
    wchar_t value[256];
    DWORD valueSize = 256;
    wchar_t data[256];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LONG r = RegEnumValueW(key, i, value, &valueSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    // Bytes become characters: "COM3" with its null is 10 bytes, which is 5 characters, trimmed to
    // 4.
    names.push_back(TrimmedUtf8(data, dataSize / sizeof(wchar_t)));
  }
  RegCloseKey(key);
  return names;
}

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t text[512];
  DWORD type = 0, size = 0;
  // The buffer is passed one character short, so the null written below always fits.
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                         sizeof text - sizeof(wchar_t), &size))
    return {};
  // REG_MULTI_SZ (hardware ids): the first string.
  text[size / sizeof(wchar_t)] = L'\0';
  // wcslen stops at the first null, so of a hardware id list only the first id stays.
  return TrimmedUtf8(text, wcslen(text));
}

// What the device manager knows about each port of the class "Ports", by
// the port's name.
std::map<std::string, PortInfo> DeviceManagerPorts() {
  std::map<std::string, PortInfo> ports;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[256];
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                           ERROR_SUCCESS && type == REG_SZ;
    RegCloseKey(key);
    if (!named) continue;
    // The value may come without its null; size left room for one.
    name[size / sizeof(wchar_t)] = L'\0';
    PortInfo info;
    info.name = TrimmedUtf8(name, wcslen(name));
    info.description = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
    if (info.description.empty()) info.description = DeviceProperty(set, device, SPDRP_DEVICEDESC);
    info.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
    UsbIdsFromHardwareId(DeviceProperty(set, device, SPDRP_HARDWAREID), info);
    // When two devices share one port name, the later one wins.
    ports[info.name] = info;
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

}  // namespace

std::vector<PortInfo> AvailablePorts() {
  std::map<std::string, PortInfo> known = DeviceManagerPorts();
  std::vector<PortInfo> ports;
  for (const std::string& name : SerialCommNames()) {
    auto it = known.find(name);
    // A port the device manager does not list still appears, with empty details.
    PortInfo info = it != known.end() ? it->second : PortInfo{};
    info.name = name;
    ports.push_back(std::move(info));
  }
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return PortNameLess(a.name, b.name); });
  // unique only merges equal names that stand next to each other after the sort.
  ports.erase(std::unique(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.name == b.name; }),
              ports.end());
  return ports;
}

}  // namespace ve2
