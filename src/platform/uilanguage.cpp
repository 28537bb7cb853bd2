/*
 * Gives the user's interface language as a locale name on Windows, and nothing elsewhere.
 */
#include "platform/uilanguage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ve2 {

std::optional<std::string> UiLanguage() {
#ifdef _WIN32
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  // n includes the ending null, which the loop skips; n is 0 on failure, which gives an empty
  // name.
  const int n = LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0);
  std::string out;
  // Locale names are plain ASCII: "de-DE".
  for (int i = 0; i + 1 < n; ++i) out += static_cast<char>(name[i] < 0x80 ? name[i] : '?');
  return out;
#else
  return std::nullopt;
#endif
}

}  // namespace ve2
