// Device option values (SO values): the 15-byte option message.
#pragma once

#include <cstdint>

#include "loconet/link.h"

namespace ve2 {

inline constexpr int16_t kErrReadSoNoAnswer = 22102;
inline constexpr int16_t kErrWriteSoNoAnswer = 23102;
inline constexpr int16_t kErrWriteSoNotAcked = 23120;

// Reads SO number SoNr (bits 0..9) into Value; 22102 when no answer came.
// An answer that is no proper read answer can give a Value outside 0..255.
void ReadSO(Link& link, int16_t SoNr, int16_t& Value, int16_t& ErrCode);
// Writes bits 0..7 of Value into SO SoNr; 23102 without answer, 23120 when
// the answer is not B4 6D 7F.
void WriteSO(Link& link, int16_t SoNr, int16_t Value, int16_t& ErrCode);

// Byte 6 of TxMsg from bit 7 of bytes 7..13, which are then cleared.
void PackSOBytes(OutMsg& msg);
// Adds bit 7 of positions 7..13 of a received slot back from position 6.
void UnpackRxBytes(RxState& rx, int slot);
// Position pos (7..13) of a received slot with its bit 7 added back, not
// cut to a byte: 256 or more when the position has bit 7 set already.
int UnpackedRxValue(const RxState& rx, int slot, int pos);

}  // namespace ve2
