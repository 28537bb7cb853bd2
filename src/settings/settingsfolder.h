// Where the settings file lives. Beside the program when that folder can be
// written (a portable folder, as the program was always used); an installed
// program cannot write there, so its settings go to the user's folder.
#pragma once

#include <filesystem>

#include "settings/settings.h"

namespace ve2 {

// The user's folder for this program's settings: $XDG_CONFIG_HOME/ve2upd or
// ~/.config/ve2upd; %APPDATA%\ve2upd on Windows. Empty when none is known.
std::filesystem::path UserSettingsFolder();

// True when a file can be created in folder: tried by creating and removing one.
bool FolderWritable(const std::filesystem::path& folder);

// The folder the settings are written to: programFolder when it is writable
// (or no user folder is known), else userFolder.
std::filesystem::path SettingsFolder(const std::filesystem::path& programFolder, bool programFolderWritable,
                                     const std::filesystem::path& userFolder);
std::filesystem::path SettingsFolder(const std::filesystem::path& programFolder);

// The folder the settings are read from: the one they are written to when it
// holds the file; else the program folder, so a read-only portable folder
// still brings its own settings.
std::filesystem::path SettingsReadFolder(const std::filesystem::path& programFolder, bool programFolderWritable,
                                         const std::filesystem::path& userFolder);
std::filesystem::path SettingsReadFolder(const std::filesystem::path& programFolder);

// WriteSettings, making folder first: the user's folder is made on first use.
bool WriteSettingsMakingFolder(const Settings& settings, const std::filesystem::path& folder);

}  // namespace ve2
