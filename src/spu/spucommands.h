// The SPU boot loader's commands: 31-byte messages addressed "ZR", each
// answered by a long acknowledgement that ends an opcode wait; the SPU's
// boot-mode handshake and the wait for its restart.
#pragma once

#include <cstdint>

#include "session/session.h"

namespace ve2 {

inline constexpr int16_t kErrSpuNoRestart = 201;
inline constexpr uint8_t kBootModeMarkTest = 0x2A;
inline constexpr uint8_t kBootModeMarkEnd = 0x55;

// Sends the packed fields and waits for a message with opcode awaitOpc;
// its slot is ReplySlot. 101 when the send failed but the answer came,
// 102 when it did not.
void SendSpuCommand(Session& s, int16_t& ErrCode, uint8_t awaitOpc = kOpcLongAck);

void EnterBootLoader(Session& s, int16_t& ErrCode);       // 3xxx; learns SpuLoaderTag
void SpuPrepareBootLoader(Session& s, int16_t& ErrCode);  // 5xxx
void SpuLoadBlockData(Session& s, int16_t& ErrCode);      // columns 0..15 of BlockBuf; 1106
void SpuWriteBlock(Session& s, int16_t& ErrCode);         // block BlockNr; 2106
void SpuExitBootLoader(Session& s, int16_t& ErrCode);     // 4xxx

// Answer the SPU's boot-mode message (mark 0x2A before the update, 0x55
// after the exit) until it falls silent; 8103 when the answer cannot be
// sent, 8999 when the SPU still sends after three answers.
void SpuBootModeTest(Session& s, int16_t& ErrCode);
// Watches `seconds` for the boot-mode messages that an SPU waiting in its
// boot loader sends, and answers none: true when one came.
bool SpuWaitsInBootLoader(Session& s, double seconds);
void SpuBootModeEnd(Session& s, int16_t& ErrCode);

// Until E5 07 00 00 00 7D has been seen since the exit command; 201 when
// it does not come within 15 seconds.
void SpuWaitRestart(Session& s, int16_t& ErrCode);

}  // namespace ve2
