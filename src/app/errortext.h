// Texts of the result codes: thousands name the failing operation (group),
// the rest the reason (detail). The codes are 32-bit here because those of
// the data-flash step (group 33) do not fit 16 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ve2 {

std::string_view ErrorGroupText(int32_t code);
std::string_view ErrorDetailText(int32_t code);

// The three lines of the error box, joined by a single carriage return:
// the step that was running, the operation and the reason.
std::string UpdateErrorPrompt(std::string_view StatusText, int32_t code);


}  // namespace ve2
