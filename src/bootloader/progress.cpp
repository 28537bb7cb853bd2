/*
 * Groups display commands into a transfer's screens. Each function chains its commands, stops at
 * the first failing code and writes ErrCode only on failure, so a caller's earlier code survives
 * success. ShowTransferPercent holds back repeated percentages so the device gets one text command
 * per whole-percent step.
 */
#include "bootloader/progress.h"

#include "bootloader/display.h"
#include "updatefile/numbers.h"

namespace ve2 {

void KpuDisplayTitle(Session& s, const char* title, int16_t& ErrCode) {
  int16_t e = 0;
  KpuDisplayClear(s, e);
  if (e == 0) KpuDisplayPos(s, 10, 50, e);
  if (e == 0) KpuDisplayText(s, title, e);
  if (e != 0) ErrCode = e;
}

void KpuDisplayDone(Session& s, double pause, int16_t& ErrCode) {
  int16_t e = 0;
  KpuDisplayClear(s, e);
  if (e == 0) KpuDisplayPos(s, 10, 50, e);
  if (e != 0) {
    ErrCode = e;
    return;
  }
  KpuDisplayText(s, kDisplayDone, e);
  // The pause runs even when the text command failed.
  if (pause > 0) WaitSeconds(s.link.clock, pause);
  if (e != 0) ErrCode = e;
}

int TransferPercent(int32_t done, int32_t total) {
  // The conversion truncates: 1 of 3 gives 33.
  return static_cast<int>((static_cast<double>(done) / static_cast<double>(total)) * 100.0);
}

void KpuDisplayPercent(Session& s, int16_t q, int pct, int16_t& ErrCode) {
  int16_t e = 0;
  KpuDisplayPos(s, 25, q, e);
  if (e == 0) KpuDisplayText(s, NumberText(pct) + "%", e);
  if (e != 0) ErrCode = e;
}

void ShowTransferPercent(Session& s, int16_t q, int pct, int& lastPct, int16_t& ErrCode) {
  s.view.ShowProgress(pct);
  // The window is updated every call; lastPct starts at 0, so 0% is not sent again after the
  // opening KpuDisplayPercent.
  if (pct == lastPct) return;
  lastPct = pct;
  KpuDisplayPercent(s, q, pct, ErrCode);
}

}  // namespace ve2
