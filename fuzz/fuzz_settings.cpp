// The settings file on arbitrary contents, and the round trip of whatever
// it gave through a write and a second read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "scratchfile.h"
#include "settings/settings.h"

using namespace ve2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& folder = fuzz::Scratch().path();
  fuzz::Scratch().Write(kSettingsFileName, data, size);
  Settings read;
  ReadSettings(read, folder);

  VE2_FUZZ_CHECK(WriteSettings(read, folder));
  Settings again;
  ReadSettings(again, folder);
  VE2_FUZZ_CHECK(again.Baudrate == read.Baudrate);
  // The file cannot carry a quotation mark inside a text: it is left out.
  ComPortValue expected = read.ComPortNr;
  if (auto* text = std::get_if<std::string>(&expected)) std::erase(*text, '"');
  VE2_FUZZ_CHECK(again.ComPortNr == expected);
  return 0;
}
