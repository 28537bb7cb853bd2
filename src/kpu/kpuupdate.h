// The KPU firmware transfer: the image named by KpuFile, without the
// blocks in KpuGapTab, with the serial value in blocks 65 and 67.
#pragma once

#include <cstdint>

#include "session/session.h"

namespace ve2 {

// 3xxx when the KPU does not enter its boot loader, 7020/7030 for a bad
// image file, else the unchanged code of a block or display command.
void KpuUpdate(Session& s, int16_t& ErrCode);

// Puts SerLo/SerHi into the block in BlockBuf when it is block 65 or 67.
void KpuPatchSerial(Session& s, int32_t BlockNr);

// A block within one of the ranges first..last of KpuGapTab.
bool InKpuGap(const UpdateTables& upd, int32_t BlockNr);

}  // namespace ve2
