// The KPU's send and the device's text display. Both firmware transfers
// show their progress on the display, which is driven through the KPU's
// boot loader, so these sit below the two processors' commands.
#pragma once

#include <cstdint>
#include <string>

#include "session/session.h"

namespace ve2 {

// Sends the packed fields and waits for two messages; the answer is in slot 1.
// 101 when the send failed but two messages came, 102 when they did not.
void SendKpuCommand(Session& s, int16_t& ErrCode);

// The device display; 10000 + the code of the send.
void KpuDisplayClear(Session& s, int16_t& ErrCode);
void KpuDisplayPos(Session& s, int16_t p, int16_t q, int16_t& ErrCode);
void KpuDisplayText(Session& s, const std::string& text, int16_t& ErrCode);

}  // namespace ve2
