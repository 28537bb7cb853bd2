/*
 * Turns the program's arguments into one action. Help and version end the scan at once. --dir
 * takes a folder either from the next argument or after "=", --lang is only checked, and any other
 * word starting with "--" is a mistake. One bare argument becomes the update file.
 */
#include "app/win32/winargs.h"

#include "app/texts.h"

namespace ve2::win {

WinArgs ParseWinArgs(const std::vector<std::string>& args) {
  WinArgs r;
  // Each mistake records its text and ends the scan with the result gathered so far.
  auto mistake = [&r](std::string text) {
    r.action = WinArgs::Action::Mistake;
    r.mistake = std::move(text);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Because help and version return at once, a mistake after them is never seen, while a mistake
    // before them wins.
    if (a == "--help" || a == "-h" || a == "/?") {
      r.action = WinArgs::Action::Help;
      return r;
    }
    if (a == "--version") {
      r.action = WinArgs::Action::Version;
      return r;
    }
    if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
      r.haveDir = true;
      if (a == "--dir")
        r.dir = i + 1 < args.size() ? args[++i] : std::string();
      else
        r.dir = a.substr(6);
      // A lone --dir at the end gets an empty value and lands here.
      if (r.dir.empty()) return mistake(T(Tx::CliNeedsValue, {"--dir"}));
      // A value such as the one in "--dir --lang" is reported as a mistake, never taken as the
      // folder.
      if (r.dir.rfind("--", 0) == 0) return mistake(T(Tx::CliNeedsValueNotOption, {"--dir", r.dir}));
    } else if (a == "--lang" || a.rfind("--lang=", 0) == 0) {
      // Chosen already, before any text; here only checked.
      const std::string lang = a == "--lang" ? (i + 1 < args.size() ? args[++i] : std::string()) : a.substr(7);
      if (lang.empty()) return mistake(T(Tx::CliNeedsValue, {"--lang"}));
      // The language in use was already set from LangFlag before parsing; here an unknown name
      // only becomes a mistake.
      if (!LangFromName(lang)) return mistake(T(Tx::CliBadLang, {lang}));
    } else if (a.rfind("--", 0) == 0) {
      return mistake(T(Tx::WinUnknownOption, {a}));
    } else if (!r.file.empty()) {
      // A second bare argument is a mistake, and its text names both arguments, as in "a.bin
      // b.bin".
      return mistake(T(Tx::GuiOneFile, {r.file + " " + a}));
    } else {
      r.file = a;
    }
  }
  return r;
}

}  // namespace ve2::win
