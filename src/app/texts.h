// The one catalogue of every text a person reads, German (the default) and
// English side by side, for the three programs. The language is chosen
// once at start-up; the texts sent to the device's own display are not
// here and never change with it.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ve2 {

enum class Lang { De, En };

// The language of this run: set once at start-up, before the first text.
void SetLang(Lang lang);
Lang CurrentLang();

// From "de" or "en" (--lang); none for anything else.
std::optional<Lang> LangFromName(std::string_view name);
// The language of a locale setting such as "de_DE.UTF-8": German for de…,
// and for C, POSIX or an empty setting; English for any other language,
// the better fallback for those who read no German.
Lang LangFromLocale(std::string_view locale);
// --lang wins; else the first of LC_ALL, LC_MESSAGES, LANG that is set and
// not empty; else German.
Lang ChooseLang(const std::optional<std::string>& flag, const char* lcAll, const char* lcMessages,
                const char* lang);

// The value of --lang in the arguments (without the program's name), read
// before anything else so that even a usage mistake speaks the chosen
// language; none when it is not given.
std::optional<std::string> LangFlag(const std::vector<std::string>& args);
// The language of this run: --lang, else the system's (the locale
// variables; on Windows the interface language).
Lang StartLang(const std::optional<std::string>& flag);

enum class Tx : int {
#define VE2_TEXT(id, de, en) id,
#include "app/texts.def"
#undef VE2_TEXT
  Count
};

// The text in the language of the run.
const std::string& T(Tx id);
// The text with its placeholders {1}, {2}, … filled in that order.
std::string T(Tx id, std::initializer_list<std::string_view> args);
// The text in a given language, for the tests and the language-free parts.
const std::string& T(Tx id, Lang lang);
// Fills {1}, {2}, … of a text.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace ve2
