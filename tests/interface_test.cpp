// The interface mode on its way to the port, and the texts about ports:
// the port table and the reason a port did not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/updatesequence.h"
#include "loconet/comport.h"
#include "platform/portinfo.h"
#include "simfixture.h"
#include "tempdir.h"

namespace ve2 {
namespace {

// Runs Update_But_Click against the simulated link with a package that holds a single SO line, so
// each run reaches the port open and ends there; the tests then read what the link was opened
// with, or what the device received.
class InterfaceModeTest : public test::SimTest {
 protected:
  InterfaceModeTest() {
    vlink.Close();
    // One SO value: the port opens after the package is read.
    session.UpdFileName = dir.Write("VE2_0001.ZRU", "SO,7,1\r\n").string();
    session.AppPath = dir.path();
  }
  test::TempDir dir;
};

TEST_F(InterfaceModeTest, EachModeReachesThePort) {
  struct Case {
    InterfaceMode mode;
    double stored;
    LineSettings line;
  };
  const Case cases[] = {
      // Fixed: 115200 without handshake whatever rate is stored.
      {InterfaceMode::Fixed, 19200, {115200, false}},
      {InterfaceMode::Fixed, 115200, {115200, false}},
      {InterfaceMode::Rate, 19200, {19200, false}},
      {InterfaceMode::Rate, 16666, {16666, false}},
      {InterfaceMode::RateRtsCts, 57600, {57600, true}},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.Mode = c.mode;
    settings.Baudrate = c.stored;
    // Closed before every case, so that each Update_But_Click opens the link again and
    // lineSettings() reports this case's open, not the one left over from the previous case.
    vlink.Close();
    // LineSettingsFor turns the stored mode and rate into the line values; e.g. Fixed with 19200
    // stored still yields {115200, false}, while RateRtsCts with 57600 yields {57600, true}.
    const UpdateResult r = Update_But_Click(session, std::string("sim"), LineSettingsFor(settings));
    // The mode is printed as its number, together with the stored rate, so a failing row can be
    // told apart in the loop.
    EXPECT_EQ(r.code, 0) << static_cast<int>(c.mode) << " " << c.stored;
    EXPECT_EQ(vlink.lineSettings(), c.line) << static_cast<int>(c.mode) << " " << c.stored;
  }
}

TEST_F(InterfaceModeTest, StoredRateThatIsNoWholeBaudDoesNotOpen) {
  // Zero, a negative rate, the fractional 16666.5 and 1e12 each make Update_But_Click return
  // kErrOpenPort; the check on device.records() after the loop shows that none of these runs put a
  // message on the device.
  for (double stored : {0.0, -9600.0, 16666.5, 1e12}) {
    Settings settings;
    settings.Mode = InterfaceMode::Rate;
    settings.Baudrate = stored;
    vlink.Close();
    const UpdateResult r = Update_But_Click(session, std::string("sim"), LineSettingsFor(settings));
    EXPECT_EQ(r.code, kErrOpenPort) << stored;
  }
  EXPECT_TRUE(device.records().empty());
}

TEST(PortFailureText, SaysWhyAndHowToGetAccess) {
  struct Case {
    PortFailure kind;
    // An empty optional stands for a system without groups, which gives the text about another
    // program; an empty group name is different and still gives the dialout advice, as the third
    // row shows.
    std::optional<std::string> group;
    std::vector<std::string> contains;
    std::vector<std::string> lacks;
  };
  const Case cases[] = {
      {PortFailure::Permission, std::string("dialout"),
       {"Keine Berechtigung für Port /dev/ttyUSB0 (Systemtext)", "\"dialout\"", "usermod -aG dialout",
        "ab- und wieder anmelden"},
       {"benutzt"}},
      // The device's own group, not always dialout.
      {PortFailure::Permission, std::string("uucp"), {"\"uucp\"", "usermod -aG uucp"}, {"dialout"}},
      {PortFailure::Permission, std::string(""), {"usermod -aG dialout"}, {}},
      // A device node of group root: joining root is never the advice.
      {PortFailure::Permission, std::string("root"),
       {"Keine Gruppe gibt Zugriff", "udev-Regel", "KERNEL==\"ttyUSB0\", GROUP=\"dialout\"", "udevadm trigger"},
       {"-aG root", "Zugriff hat die Gruppe"}},
      // No groups to join (Windows): a refused port is mostly one in use.
      {PortFailure::Permission, std::nullopt, {"Kein Zugriff auf Port /dev/ttyUSB0", "anderes Programm"},
       {"usermod", "Gruppe"}},
      {PortFailure::Busy, std::nullopt, {"/dev/ttyUSB0 wird bereits von einem anderen Programm benutzt"},
       {"usermod"}},
      {PortFailure::NotFound, std::nullopt, {"Port /dev/ttyUSB0 gibt es nicht (Systemtext)"}, {"usermod"}},
      {PortFailure::Other, std::nullopt, {"/dev/ttyUSB0 kann nicht geöffnet werden (Systemtext)"}, {}},
  };
  for (const auto& c : cases) {
    // Every text must be one line; contains and lacks are plain substring checks, so the root row
    // passes only when neither "-aG root" nor "Zugriff hat die Gruppe" appears anywhere in it.
    const std::string text = PortFailureText(c.kind, "/dev/ttyUSB0", "Systemtext", c.group);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (const auto& s : c.contains) EXPECT_NE(text.find(s), std::string::npos) << text << " lacks " << s;
    for (const auto& s : c.lacks) EXPECT_EQ(text.find(s), std::string::npos) << text << " has " << s;
  }
  // Without a system text no empty brackets.
  EXPECT_EQ(PortFailureText(PortFailure::NotFound, "COM9", "", std::nullopt), "Port COM9 gibt es nicht");
}

TEST(PortTable, ColumnsLineUpAndIdsAreHex) {
  PortInfo usb{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403, 0x6001};
  PortInfo plain{"/dev/ttyS0", "", "", std::nullopt, std::nullopt};
  PortInfo umlaut{"COM3", "Schnittstelle für LocoNet", "Bücher", 0x1a, 0xbeef};
  EXPECT_EQ(PortInfoColumns(usb), (std::vector<std::string>{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "0403", "6001"}));
  EXPECT_EQ(PortInfoColumns(plain), (std::vector<std::string>{"/dev/ttyS0", "", "", "", ""}));
  // Padding counts characters, not UTF-8 bytes: "Bücher" is seven bytes but gets six spaces, the
  // same way "Hersteller" gets two, to fill a 12-wide column. A row whose other columns are all
  // empty ends right after its name, with no trailing spaces.
  EXPECT_EQ(PortTable({usb, plain, umlaut}),
            "Port          Beschreibung               Hersteller  VID   PID\n"
            "/dev/ttyUSB0  FT232R USB UART            FTDI        0403  6001\n"
            "/dev/ttyS0\n"
            "COM3          Schnittstelle für LocoNet  Bücher      001a  beef\n");
  // An empty list gives a single message line instead of a header with no rows.
  EXPECT_EQ(PortTable({}), "Keine seriellen Ports gefunden.\n");
}

TEST(UsbIdsFromHardwareId, TakesVendorAndProductOnlyWhenBothAreThere) {
  struct Case {
    const char* id;
    int vid;  // -1: none
    int pid;
  };
  const Case cases[] = {
      {"USB\\VID_0403&PID_6001&REV_0600", 0x0403, 0x6001},
      {"FTDIBUS\\VID_0403+PID_6015+DK0ABCDEA\\0000", 0x0403, 0x6015},
      {"USB\\VID_16c0&PID_05e1", 0x16C0, 0x05E1},
      {"ACPI\\PNP0501", -1, -1},
      {"USB\\VID_0403", -1, -1},
      {"USB\\VID_04G3&PID_6001", -1, -1},
      {"USB\\VID_0403&PID_60", -1, -1},
      {"", -1, -1},
  };
  for (const auto& c : cases) {
    PortInfo info;
    UsbIdsFromHardwareId(c.id, info);
    // A vid of -1 means both ids must stay empty. A lone VID, a non-hex digit such as "04G3" or a
    // two-digit PID leaves both unset rather than only one of them; the "+" separator and
    // lower-case hex are both accepted.
    if (c.vid < 0) {
      EXPECT_FALSE(info.vendorId) << c.id;
      EXPECT_FALSE(info.productId) << c.id;
    } else {
      EXPECT_EQ(info.vendorId, std::optional<uint16_t>(c.vid)) << c.id;
      EXPECT_EQ(info.productId, std::optional<uint16_t>(c.pid)) << c.id;
    }
  }
}

TEST(PortNameLess, NumberedPortsInNumberOrder) {
  std::vector<std::string> names{"COM10", "COM2", "/dev/ttyUSB1", "COM1", "/dev/ttyS10", "COM02x", "/dev/ttyS9", "COM3"};
  // The expected order shows the trailing number compared by value: ttyS9 comes before ttyS10 and
  // COM3 before COM10. "COM02x", whose digits are not at the end, goes after every numbered COM
  // port, where plain string order would put it before COM1.
  std::sort(names.begin(), names.end(), PortNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyS9", "/dev/ttyS10", "/dev/ttyUSB1", "COM1", "COM2", "COM3",
                                             "COM10", "COM02x"}));
}

}  // namespace
}  // namespace ve2
