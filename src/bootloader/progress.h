// What a transfer shows: its title and closing text on the device display,
// and its percentage there and in the window.
#pragma once

#include <cstdint>

#include "session/session.h"

namespace ve2 {

inline constexpr int16_t kDisplayDataRow = 50;  // percentages of data blocks and pages
inline constexpr int16_t kDisplayFillRow = 70;  // percentages of fill blocks
inline constexpr const char* kDisplayDone = "  *** F E R T I G *** ";

// Clears the device display and shows title at (10, 50).
void KpuDisplayTitle(Session& s, const char* title, int16_t& ErrCode);
// Clears the display and shows the closing text at (10, 50), then lets it
// stand for `pause` seconds. A failing clear or position ends at once; the
// code of the text command is kept through the pause.
void KpuDisplayDone(Session& s, double pause, int16_t& ErrCode);

// Whole percent of done out of total, rounded down (29 of 100 is 28).
int TransferPercent(int32_t done, int32_t total);

// " 28%" at the display position (25, q).
void KpuDisplayPercent(Session& s, int16_t q, int pct, int16_t& ErrCode);

// Shows pct in the window, and on the device when it differs from lastPct.
void ShowTransferPercent(Session& s, int16_t q, int pct, int& lastPct, int16_t& ErrCode);

}  // namespace ve2
