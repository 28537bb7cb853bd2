// The two settings and their file VE2_Upd.INF beside the program.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace ve2 {

// The port setting holds a number (from the file or the defaults) or the
// text typed in the options dialog.
using ComPortValue = std::variant<double, std::string>;

// How the port runs: the interface mode of the optional third line.
enum class InterfaceMode : int {
  Fixed = 0,     // 115200 baud, no handshake, whatever Baudrate holds
  Rate = 1,      // Baudrate, no handshake
  RateRtsCts = 2 // Baudrate with RTS/CTS
};

struct Settings {
  ComPortValue ComPortNr = 3.0;
  double Baudrate = 115200;
  InterfaceMode Mode = InterfaceMode::Fixed;
};

inline constexpr const char* kSettingsFileName = "VE2_Upd.INF";

// Fills the settings from the file in folder; the defaults 3 and 115200
// replace both when the file is missing, is no regular file, is larger
// than 64 KiB or has fewer than two readable fields. The mode comes from a third field 0, 1 or 2; anything else, or
// none, is mode 0.
void ReadSettings(Settings& settings, const std::filesystem::path& folder);

// Writes the two lines, and the mode as a third line unless it is 0: a
// file of the fixed mode stays as it always was, and a reader of two lines
// still finds port and rate in theirs. The old file is replaced only by a complete new one,
// so a failed write leaves it whole. False when the file could not be written.
bool WriteSettings(const Settings& settings, const std::filesystem::path& folder);

// Plain text of a setting for the window and the dialog ("3", "/dev/ttyUSB0").
std::string SettingText(const ComPortValue& value);
std::string SettingText(double value);

}  // namespace ve2
