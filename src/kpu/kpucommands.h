// The KPU boot loader's commands: 31-byte messages addressed "ZK", each
// answered after the interface's echo; the serial-number reading, the
// device display and the wait for the KPU's restart.
#pragma once

#include <cstdint>
#include <string>

#include "bootloader/display.h"
#include "session/session.h"

namespace ve2 {

inline constexpr int16_t kErrKpuNoRestart = 202;

void KpuEnterBootLoader(Session& s, int16_t& ErrCode);    // 3xxx; learns KpuTag
void KpuExitBootLoader(Session& s, int16_t& ErrCode);     // 4xxx
void KpuPrepareBootLoader(Session& s, int16_t& ErrCode);  // 5xxx
void KpuLoadBlockData(Session& s, int16_t& ErrCode);      // columns 0..15 of BlockBuf; 1106
void KpuWriteBlock(Session& s, int16_t& ErrCode);         // block BlockNr; 2000

// Raw serial number 0..4194303; 106 when the first command is refused,
// 102 when the data message is missing.
void KpuReadSerial(Session& s, int32_t& Serial, int16_t& ErrCode);
void KpuUnpackReply(OutMsg& msg);
void KpuDescrambleReply(OutMsg& msg);
// SerienNr and the serial-number label; 21000 + the reading's code, after
// which the KPU is sent out of its boot loader.
void ReadSerienNr(Session& s, int16_t& ErrCode);

// Until the KPU's slot-data request BB 00 00 has been seen since the exit
// command; 202 when it does not come within 15 seconds.
void KpuWaitRestart(Session& s, int16_t& ErrCode);

}  // namespace ve2
