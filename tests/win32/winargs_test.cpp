// ve2upd.exe's command line: what opens the window, and what is a mistake
// that ends it with 2 before any window shows.
#include "app/win32/winargs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/texts.h"

namespace ve2::win {
namespace {

using Action = WinArgs::Action;

TEST(WinArgs, WhatOpensTheWindowAndWhatIsAMistake) {
  SetLang(Lang::De);
  struct Case {
    std::vector<std::string> args;
    Action action;
    const char* dir;   // expected folder, nullptr: none given
    const char* file;  // expected update file
    const char* says;  // a piece of the mistake's text
  } cases[] = {
      {{}, Action::Run, nullptr, "", ""},
      {{"--dir", "D:\\Pakete"}, Action::Run, "D:\\Pakete", "", ""},
      {{"--dir=C:\\Mein Paket", "X.ZRU"}, Action::Run, "C:\\Mein Paket", "X.ZRU", ""},
      {{"C:\\Übungen\\A.ZRU"}, Action::Run, nullptr, "C:\\Übungen\\A.ZRU", ""},
      {{"--lang", "en", "A.ZRU"}, Action::Run, nullptr, "A.ZRU", ""},
      // An option where the folder belongs is never taken as the folder.
      {{"--dir", "--x"}, Action::Mistake, nullptr, "", "--x"},
      {{"--dir=--x"}, Action::Mistake, nullptr, "", "--x"},
      {{"--dir", "--lang", "en"}, Action::Mistake, nullptr, "", "--lang"},
      {{"--dir"}, Action::Mistake, nullptr, "", "--dir"},
      {{"--dir="}, Action::Mistake, nullptr, "", "--dir"},
      {{"--lang", "fr"}, Action::Mistake, nullptr, "", "fr"},
      {{"--lang"}, Action::Mistake, nullptr, "", "--lang"},
      {{"--x"}, Action::Mistake, nullptr, "", "--x"},
      {{"A.ZRU", "B.ZRU"}, Action::Mistake, nullptr, "", "A.ZRU B.ZRU"},
      {{"--help", "--x"}, Action::Help, nullptr, "", ""},
      {{"/?"}, Action::Help, nullptr, "", ""},
      {{"--version"}, Action::Version, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += "[" + a + "]";
    SCOPED_TRACE(name);
    const WinArgs r = ParseWinArgs(c.args);
    EXPECT_EQ(r.action, c.action) << r.mistake;
    if (c.action == Action::Run) {
      EXPECT_EQ(r.haveDir, c.dir != nullptr);
      if (c.dir) EXPECT_EQ(r.dir, c.dir);
      EXPECT_EQ(r.file, c.file);
    }
    if (c.action == Action::Mistake) EXPECT_NE(r.mistake.find(c.says), std::string::npos) << r.mistake;
  }
}

}  // namespace
}  // namespace ve2::win
