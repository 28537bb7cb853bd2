/*
 * Checks reading and writing the settings file: serial port, baud rate and an optional interface
 * mode, one field per CRLF line. The fixture's Read writes the given bytes, then reads them into a
 * Settings whose port and rate already hold stale values. A case therefore shows that reading
 * overwrote both, also when it falls back to defaults. A failed write must leave the old file
 * untouched.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "tempdir.h"

namespace ve2 {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  Settings Read(const std::string& bytes) {
    dir.Write(kSettingsFileName, bytes);
    Settings s;
    s.ComPortNr = std::string("stale");
    s.Baudrate = 1;
    ReadSettings(s, dir.path());
    return s;
  }
  test::TempDir dir;
};

TEST_F(SettingsTest, NoFileGivesDefaultsAndWritesThemBare) {
  Settings s;
  s.ComPortNr = std::string("stale");
  ReadSettings(s, dir.path());
  // The default port is the number 3, not the text "3"; the two compare differently.
  EXPECT_EQ(s.ComPortNr, ComPortValue(3.0));
  EXPECT_EQ(s.Baudrate, 115200);
  ASSERT_TRUE(WriteSettings(s, dir.path()));
  // A port held as a number is written bare, and the fixed mode adds no third line.
  EXPECT_EQ(dir.Read(kSettingsFileName), "3\r\n115200\r\n");
}

TEST_F(SettingsTest, TextIsQuotedNumberBare) {
  Settings s;
  s.ComPortNr = std::string("3");
  s.Baudrate = 115200;
  ASSERT_TRUE(WriteSettings(s, dir.path()));
  EXPECT_EQ(dir.Read(kSettingsFileName), "\"3\"\r\n115200\r\n");
  s.ComPortNr = std::string("/dev/ttyUSB0");
  // A fractional rate is written with its fraction and read back equal.
  s.Baudrate = 16666.5;
  ASSERT_TRUE(WriteSettings(s, dir.path()));
  EXPECT_EQ(dir.Read(kSettingsFileName), "\"/dev/ttyUSB0\"\r\n16666.5\r\n");
  Settings back;
  ReadSettings(back, dir.path());
  EXPECT_EQ(back.ComPortNr, s.ComPortNr);
  EXPECT_EQ(back.Baudrate, s.Baudrate);
}

struct ReadCase {
  const char* file;
  ComPortValue port;
  double baud;
};

TEST_F(SettingsTest, ReadsTheFirstTwoFieldsOrFallsBackToDefaults) {
  // A quoted port stays text, a bare number becomes a number, and bare text that is no number
  // stays text. Fields split at CRLF or commas, spaces around bare fields are trimmed, and a
  // quoted Latin-1 byte comes back as UTF-8.
  const ReadCase cases[] = {
      {"\"4\"\r\n19200\r\n", std::string("4"), 19200},
      {"5\r\n12345\r\n", 5.0, 12345},
      {"5,9600", 5.0, 9600},
      {"  7  \r\n  9600  \r\nignored\r\n", 7.0, 9600},
      {"\"COM4\",115200,\"more\"", std::string("COM4"), 115200},
      {"ttyACM0\r\n9600\r\n", std::string("ttyACM0"), 9600},
      {"\"M\xE4rz\"\r\n9600\r\n", std::string("M\xC3\xA4rz"), 9600},
      // Fewer than two readable fields: both defaults, also for a value read.
      {"4\r\n", 3.0, 115200},
      {"", 3.0, 115200},
      {"\"4\"\r\n\"fast\"\r\n", 3.0, 115200},
      {"4\r\nfast\r\n", 3.0, 115200},
      {"\"4\r\n9600\r\n", 3.0, 115200},
  };
  // A rate that is quoted or not a number, or an unclosed quote, voids the whole file, not just
  // that field.
  for (const auto& c : cases) {
    Settings s = Read(c.file);
    EXPECT_EQ(s.ComPortNr, c.port) << c.file;
    EXPECT_EQ(s.Baudrate, c.baud) << c.file;
  }
}

// A settings file holds three short lines; one of more than 64 KiB is
// something else and counts as unreadable.
TEST_F(SettingsTest, FileOfMoreThan64KiBGivesTheDefaults) {
  const std::string head = "\"7\"\r\n9600\r\n";
  // Pads with spaces to an exact total: 65536 bytes is still read, 65537 falls back to the
  // defaults.
  auto sized = [&head](size_t total) { return head + std::string(total - head.size(), ' '); };
  Settings s = Read(sized(65536));
  EXPECT_EQ(s.ComPortNr, ComPortValue(std::string("7")));
  EXPECT_EQ(s.Baudrate, 9600);
  s = Read(sized(65537));
  EXPECT_EQ(s.ComPortNr, ComPortValue(3.0));
  EXPECT_EQ(s.Baudrate, 115200);
}

TEST_F(SettingsTest, InterfaceModeFromAThirdFieldElseFixed) {
  struct Case {
    const char* file;
    InterfaceMode mode;
  };
  // Only a bare 1 or 2 selects a mode. Zero, a missing line, 3, 1.5 and a quoted "2" all give
  // Fixed, and the stale Rate set below is always overwritten.
  const Case cases[] = {
      {"3\r\n57600\r\n2\r\n", InterfaceMode::RateRtsCts},
      {"\"/dev/ttyUSB0\"\r\n19200\r\n1\r\n", InterfaceMode::Rate},
      {"3,57600,2", InterfaceMode::RateRtsCts},
      {"3\r\n57600\r\n0\r\n", InterfaceMode::Fixed},
      {"3\r\n57600\r\n", InterfaceMode::Fixed},
      {"3\r\n57600\r\n3\r\n", InterfaceMode::Fixed},
      {"3\r\n57600\r\n1.5\r\n", InterfaceMode::Fixed},
      {"3\r\n57600\r\n\"2\"\r\n", InterfaceMode::Fixed},
      // Too short for port and rate: the mode falls back with them.
      {"2\r\n", InterfaceMode::Fixed},
  };
  for (const auto& c : cases) {
    dir.Write(kSettingsFileName, c.file);
    Settings s;
    s.Mode = InterfaceMode::Rate;  // stale
    ReadSettings(s, dir.path());
    EXPECT_EQ(s.Mode, c.mode) << c.file;
  }
  // Port and rate are read as before with a third line present.
  Settings s = Read("\"4\"\r\n57600\r\n2\r\n");
  EXPECT_EQ(s.ComPortNr, ComPortValue(std::string("4")));
  EXPECT_EQ(s.Baudrate, 57600);
}

TEST_F(SettingsTest, ModeIsAThirdLineThatATwoLineReaderLeavesAlone) {
  for (InterfaceMode mode : {InterfaceMode::Rate, InterfaceMode::RateRtsCts}) {
    Settings s;
    s.ComPortNr = std::string("/dev/ttyUSB0");
    s.Baudrate = 57600;
    s.Mode = mode;
    ASSERT_TRUE(WriteSettings(s, dir.path()));
    const std::string file = dir.Read(kSettingsFileName);
    // The mode is written as its integer value on a third line.
    EXPECT_EQ(file, "\"/dev/ttyUSB0\"\r\n57600\r\n" + std::to_string(static_cast<int>(mode)) + "\r\n");
    // A reader of two lines: each line one field, the rest not looked at.
    const size_t first = file.find("\r\n");
    const size_t second = file.find("\r\n", first + 2);
    EXPECT_EQ(file.substr(0, first), "\"/dev/ttyUSB0\"");
    EXPECT_EQ(file.substr(first + 2, second - first - 2), "57600");
    Settings back;
    ReadSettings(back, dir.path());
    EXPECT_EQ(back.Mode, mode);
    EXPECT_EQ(back.Baudrate, 57600);
  }
  // The fixed mode keeps the file as it always was: two lines.
  Settings fixed;
  // Mode and port stay at their defaults, so the port is written bare as 3.
  fixed.Baudrate = 19200;
  ASSERT_TRUE(WriteSettings(fixed, dir.path()));
  EXPECT_EQ(dir.Read(kSettingsFileName), "3\r\n19200\r\n");
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFile) {
  dir.Write(kSettingsFileName, "\"7\"\r\n9600\r\n");
  // The temporary file's name is taken by a folder, so nothing can be written.
  std::filesystem::create_directory(dir.path() / (std::string(kSettingsFileName) + ".new"));
  Settings s;
  EXPECT_FALSE(WriteSettings(s, dir.path()));
  EXPECT_EQ(dir.Read(kSettingsFileName), "\"7\"\r\n9600\r\n");
  // A folder that does not exist also makes the write return false.
  EXPECT_FALSE(WriteSettings(s, dir.path() / "no-such-folder"));
}

TEST(SettingText, PlainTextOfEitherKind) {
  // Unlike the file, SettingText never quotes text, and a whole-number double shows no decimals.
  EXPECT_EQ(SettingText(ComPortValue(3.0)), "3");
  EXPECT_EQ(SettingText(ComPortValue(std::string("COM7"))), "COM7");
  EXPECT_EQ(SettingText(115200.0), "115200");
}

}  // namespace
}  // namespace ve2
