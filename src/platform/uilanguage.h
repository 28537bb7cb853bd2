// The language the user reads, as the system names it.
#pragma once

#include <optional>
#include <string>

namespace ve2 {

// Windows: the user's interface language as a locale name ("de-DE",
// "en-US"). Elsewhere none: there the locale variables tell it.
std::optional<std::string> UiLanguage();

}  // namespace ve2
