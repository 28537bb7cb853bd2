// Why a Windows serial port would not open, as the user reads it: a port
// that another program holds must be named as such, never with the text of
// a port that cannot be opened for an unknown reason.
#include "platform/win32/winserialport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace ve2 {
namespace {

constexpr const char* kBusy = "wird bereits von einem anderen Programm benutzt";
constexpr const char* kGeneric = "kann nicht geöffnet werden";

TEST(WinSerialPortOpen, ReasonForEachRefusal) {
  struct Case {
    DWORD error;
    const char* says;
  } cases[] = {
      // Windows' own serial driver refuses a port that is open elsewhere
      // with "access denied"; Wine with a sharing violation.
      {ERROR_ACCESS_DENIED, kBusy},
      {ERROR_SHARING_VIOLATION, kBusy},
      {ERROR_FILE_NOT_FOUND, "gibt es nicht"},
      {ERROR_GEN_FAILURE, kGeneric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string text = OpenFailureText("COM4", c.error);
    EXPECT_NE(text.find(std::string("Port COM4 ") + c.says), std::string::npos) << text;
    if (c.says == kBusy) {
      EXPECT_EQ(text.find(kGeneric), std::string::npos) << text;
    }
  }
}

// Held by another handle without sharing, as a program holds its port:
// the open that the system refuses names the port as busy.
TEST(WinSerialPortOpen, APortHeldElsewhereIsNamedBusy) {
  const std::filesystem::path held =
      std::filesystem::temp_directory_path() / ("ve2-held-" + std::to_string(GetCurrentProcessId()));
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  WinSerialPort port;
  const std::string name = Utf8FromPath(held);
  port.SetPortName(name);
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.Lost());
  const std::string text = port.ErrorText();
  EXPECT_NE(text.find("Port " + name + " " + kBusy), std::string::npos) << text;
  EXPECT_EQ(text.find(kGeneric), std::string::npos) << text;
  CloseHandle(holder);
}

}  // namespace
}  // namespace ve2
