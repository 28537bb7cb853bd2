/*
 * Checks how a port setting becomes a port name, and how a Windows port name becomes a device
 * path. A whole number from 1 to 255, trimmed, names the Nth port. A blank or out-of-range number
 * gives an empty name, and any other text is kept as it is, trimmed.
 */
#include "platform/portname.h"

#include <gtest/gtest.h>

namespace ve2 {
namespace {

#ifdef _WIN32
// Picks the expected name for the build: COMn on Windows, elsewhere /dev/ttyS counted from zero,
// so setting 3 gives /dev/ttyS2.
#define VE2_NUMBERED(windows, other) windows
#else
#define VE2_NUMBERED(windows, other) other
#endif

TEST(PortNameFor, NumberNamesTheNthPortAnyOtherTextIsTheName) {
  struct Case {
    const char* setting;
    const char* port;
  };
  const Case cases[] = {
      {"1", VE2_NUMBERED("COM1", "/dev/ttyS0")},
      {"3", VE2_NUMBERED("COM3", "/dev/ttyS2")},
      {"255", VE2_NUMBERED("COM255", "/dev/ttyS254")},
      {" \t12 ", VE2_NUMBERED("COM12", "/dev/ttyS11")},
      {"007", VE2_NUMBERED("COM7", "/dev/ttyS6")},
      {"0", ""},
      {"256", ""},
      {"99999999999999999999", ""},
      {"", ""},
      {" \t ", ""},
      {"COM4", "COM4"},
      {" COM10\t", "COM10"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"-1", "-1"},
      {" tcp:192.168.0.7:1234 ", "tcp:192.168.0.7:1234"},
      {"tcp:layout", "tcp:layout"},
      {"3.0", "3.0"},
      {"\xC3\x9C" "bungsport", "\xC3\x9C" "bungsport"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortNameFor(c.setting), c.port) << '"' << c.setting << '"';
}

TEST(WindowsDeviceName, ComPortsGoThroughTheDeviceNamespaceOtherNamesStay) {
  struct Case {
    const char* port;
    const char* device;
  };
  const Case cases[] = {
      {"COM5", "\\\\.\\COM5"},
      {"COM12", "\\\\.\\COM12"},
      {"com3", "\\\\.\\com3"},
      {"COM", "COM"},
      {"COM1A", "COM1A"},
      {"XCOM1", "XCOM1"},
      {"\\\\.\\COM7", "\\\\.\\COM7"},
      {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsDeviceName(c.port), c.device) << c.port;
}

}  // namespace
}  // namespace ve2
