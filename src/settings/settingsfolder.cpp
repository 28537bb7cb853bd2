/*
 * Chooses the folder the settings are read from and written to: the program folder when a probe
 * file can be made in it, else a folder of the user's own under APPDATA or the XDG configuration
 * location. Reading falls back to the program folder when the chosen folder holds no settings file
 * yet. The overloads that take the writable flag and the user folder make the choice alone; the
 * one-argument overloads fill both in from the file system and the environment.
 */
#include "settings/settingsfolder.h"

#include <cstdlib>
#include <fstream>

#include "platform/paths.h"
#include "settings/settings.h"

namespace ve2 {
namespace {

constexpr const char* kUserFolderName = "ve2upd";

#ifdef _WIN32
// Read as wide text so that paths outside the code page survive; an unset variable gives an empty
// path.
std::filesystem::path Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}
#else
std::filesystem::path Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? PathFromUtf8(value) : std::filesystem::path();
}
#endif

}  // namespace

std::filesystem::path UserSettingsFolder() {
#ifdef _WIN32
  const std::filesystem::path base = Environment(L"APPDATA");
  if (base.empty()) return {};
  return base / kUserFolderName;
#else
  // A relative XDG_CONFIG_HOME is to be ignored.
  const std::filesystem::path config = Environment("XDG_CONFIG_HOME");
  // An empty or relative value fails this test and HOME is used.
  if (config.is_absolute()) return config / kUserFolderName;
  const std::filesystem::path home = Environment("HOME");
  if (home.empty()) return {};
  return home / ".config" / kUserFolderName;
#endif
}

bool FolderWritable(const std::filesystem::path& folder) {
  std::error_code ec;
  // A path that is missing or is no directory counts as not writable.
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::filesystem::path probe = folder / kSettingsFileName;
  probe += ".probe";
  bool made = false;
  {
    std::ofstream out(probe, std::ios::binary);
    made = static_cast<bool>(out);
  }
  if (made) std::filesystem::remove(probe, ec);
  return made;
}

std::filesystem::path SettingsFolder(const std::filesystem::path& programFolder, bool programFolderWritable,
                                     const std::filesystem::path& userFolder) {
  // With neither APPDATA nor HOME set, the program folder is used even when it cannot be written.
  if (programFolderWritable || userFolder.empty()) return programFolder;
  return userFolder;
}

std::filesystem::path SettingsFolder(const std::filesystem::path& programFolder) {
  return SettingsFolder(programFolder, FolderWritable(programFolder), UserSettingsFolder());
}

std::filesystem::path SettingsReadFolder(const std::filesystem::path& programFolder, bool programFolderWritable,
                                         const std::filesystem::path& userFolder) {
  const std::filesystem::path folder = SettingsFolder(programFolder, programFolderWritable, userFolder);
  std::error_code ec;
  // A read-only program folder and a user folder without a file yet: the file beside the program
  // is read.
  if (std::filesystem::is_regular_file(folder / kSettingsFileName, ec)) return folder;
  return programFolder;
}

std::filesystem::path SettingsReadFolder(const std::filesystem::path& programFolder) {
  return SettingsReadFolder(programFolder, FolderWritable(programFolder), UserSettingsFolder());
}

bool WriteSettingsMakingFolder(const Settings& settings, const std::filesystem::path& folder) {
  std::error_code ec;
  // Errors are left to WriteSettings, which returns false when it cannot create its temporary
  // file.
  std::filesystem::create_directories(folder, ec);
  return WriteSettings(settings, folder);
}

}  // namespace ve2
