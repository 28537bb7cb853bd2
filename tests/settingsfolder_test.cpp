#include "settings/settingsfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "tempdir.h"

namespace ve2 {
namespace {

namespace fs = std::filesystem;

TEST(FolderWritable, TriesAFileAndLeavesNothingBehind) {
  test::TempDir dir;
  EXPECT_TRUE(FolderWritable(dir.path()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(FolderWritable(dir.path() / "missing"));
  EXPECT_FALSE(FolderWritable(dir.Write("file", "x")));
#ifdef __linux__
  // Not even root may create a file here.
  EXPECT_FALSE(FolderWritable("/proc"));
#endif
}

// The program folder as a portable folder (writable) and as an installed
// one (not writable), each with and without a settings file of its own.
class SettingsPlace : public ::testing::Test {
 protected:
  fs::path program() const { return dir.path() / "bin"; }
  fs::path user() const { return dir.path() / "home/.config/ve2upd"; }  // not there yet
  void SetUp() override { fs::create_directories(program()); }

  Settings ReadFrom(bool writable) {
    Settings s;
    ReadSettings(s, SettingsReadFolder(program(), writable, user()));
    return s;
  }
  void Save(bool writable, double baud) {
    Settings s;
    s.Baudrate = baud;
    ASSERT_TRUE(WriteSettingsMakingFolder(s, SettingsFolder(program(), writable, user())));
  }

  test::TempDir dir;
};

TEST_F(SettingsPlace, WritableProgramFolderKeepsTheSettingsBesideTheProgram) {
  Save(true, 19200);
  EXPECT_EQ(dir.Read("bin/VE2_Upd.INF"), "3\r\n19200\r\n");
  EXPECT_FALSE(fs::exists(user()));
  EXPECT_EQ(ReadFrom(true).Baudrate, 19200);
}

TEST_F(SettingsPlace, InstalledProgramWritesToTheUserFolderAndReadsItBack) {
  Save(false, 9600);
  EXPECT_EQ(dir.Read("home/.config/ve2upd/VE2_Upd.INF"), "3\r\n9600\r\n");  // folder made on the way
  EXPECT_FALSE(fs::exists(program() / kSettingsFileName));
  EXPECT_EQ(ReadFrom(false).Baudrate, 9600);
}

TEST_F(SettingsPlace, ReadOnlyPortableFolderBringsItsSettingsUntilTheUserSavesHisOwn) {
  dir.Write("bin/VE2_Upd.INF", "\"4\"\r\n16666\r\n");
  EXPECT_EQ(ReadFrom(false).ComPortNr, ComPortValue(std::string("4")));
  Save(false, 19200);
  EXPECT_EQ(dir.Read("bin/VE2_Upd.INF"), "\"4\"\r\n16666\r\n");
  EXPECT_EQ(ReadFrom(false).Baudrate, 19200);
}

TEST_F(SettingsPlace, WithoutAUserFolderTheProgramFolderIsAllThereIs) {
  EXPECT_EQ(SettingsFolder(program(), false, {}), program());
  EXPECT_EQ(SettingsReadFolder(program(), false, {}), program());
}

#ifndef _WIN32
// Sets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserSettingsFolder, XdgConfigHomeElseHomeConfig) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/ve2upd"},
      {nullptr, "/home/u", "/home/u/.config/ve2upd"},
      {"", "/home/u", "/home/u/.config/ve2upd"},
      {"relative/cfg", "/home/u", "/home/u/.config/ve2upd"},  // to be ignored
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(UserSettingsFolder(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(none)");
  }
}
#endif

#ifdef __linux__
// The real checks together: a program folder that cannot be written sends
// the settings to the user's folder.
TEST(SettingsFolder, UnwritableProgramFolderGoesToTheUsersFolder) {
  test::TempDir dir;
  EnvVar xdg("XDG_CONFIG_HOME", dir.path().c_str());
  EXPECT_EQ(SettingsFolder("/proc"), dir.path() / "ve2upd");
  EXPECT_EQ(SettingsFolder(dir.path()), dir.path());
}
#endif

}  // namespace
}  // namespace ve2
