// Windows' own texts for its error codes, as UTF-8.
#pragma once

#include "platform/win32/winapi.h"

#include <string>

namespace ve2 {

// The system's message for `code` in the user's language, without the
// line end and final full stop; "Fehler N" (in the run's language) when
// Windows has none.
std::string SystemMessage(DWORD code);

// UTF-16 from Windows as UTF-8.
std::string Utf8FromWide(const wchar_t* text, size_t size);

}  // namespace ve2
