// The KPU data flash: 528-byte pages 1..8192, each loaded as 33 data
// messages and written with one command. The files are named in FlhTab.
// Codes here can exceed 16 bits (33150), so they travel as int32_t.
#pragma once

#include <cstdint>
#include <filesystem>

#include "session/session.h"

namespace ve2 {

inline constexpr int32_t kGroupFlashTransfer = 11000;
inline constexpr int kLastFlashPage = 8192;

// Whether the pages of a row lie within 1..8192; the update skips a row
// whose pages do not.
bool FlhRowInFlash(const FlhRow& row);

// Writes the file of FlhTab row n. A row whose pages do not lie within
// 1..8192, or an ErrCode already set, is skipped silently. Else the code
// of the first failing step.
void KpuDataFlashUpdate(Session& s, int n, int32_t& ErrCode);

// Sends pages first .. first + count - 1 of the file. 33150/33030 when the
// file cannot be opened or is too short, before anything is sent; 11000 +
// the code of a failing load or write; a failing display command's own
// code. The file is closed on every way out.
void KpuFlashTransfer(Session& s, const std::filesystem::path& file, int16_t first, int16_t count,
                      int32_t& ErrCode);

// BlockBuf columns 0..32 as 33 data messages; 106 or the send's code.
void KpuFlashLoadBlock(Session& s, int16_t& ErrCode);
// Has the loaded page written to page p; 106 or the send's code.
void KpuFlashWriteBlock(Session& s, int16_t p, int16_t& ErrCode);

}  // namespace ve2
