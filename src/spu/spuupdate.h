// The SPU firmware transfer: the image named by a row of SpuTab.
#pragma once

#include <cstdint>

#include "session/session.h"

namespace ve2 {

// Writes the image of SpuTab row r (1..10). 7020/7030 for a bad image
// file (also for a row outside the table), else the unchanged code of a
// block or display command.
void SpuUpdate(Session& s, int16_t& ErrCode, int r);

}  // namespace ve2
