// The two settings and their file VE2_Upd.INF beside the program.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace ve2 {

// The port setting holds a number (from the file or the defaults) or the
// text typed in the options dialog.
using ComPortValue = std::variant<double, std::string>;

struct Settings {
  ComPortValue ComPortNr = 3.0;
  double Baudrate = 115200;
};

inline constexpr const char* kSettingsFileName = "VE2_Upd.INF";

// Fills both settings from the file in folder; the defaults 3 and 115200
// replace both when the file is missing or has fewer than two readable
// fields.
void ReadSettings(Settings& settings, const std::filesystem::path& folder);

// Writes the two lines. The old file is replaced only by a complete new one,
// so a failed write leaves it whole. False when the file could not be written.
bool WriteSettings(const Settings& settings, const std::filesystem::path& folder);

// Plain text of a setting for the window and the dialog ("3", "/dev/ttyUSB0").
std::string SettingText(const ComPortValue& value);
std::string SettingText(double value);

}  // namespace ve2
