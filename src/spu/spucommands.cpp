/*
 * Describes the SPU's boot loader to the shared loader routines through kSpu, sends its "ZR"
 * commands and answers its boot-mode messages. Every wait first sets link.rx.RxSlot to 0, so only
 * messages that arrive during that wait are scanned. Seeing a boot-mode message sets
 * link.seen.bootLoader.
 */
#include "spu/spucommands.h"

#include "bootloader/bootloader.h"
#include "loconet/keys.h"

namespace ve2 {
namespace {

constexpr int16_t kErrBootModeNotSent = 8103;
constexpr int16_t kErrBootModeEndless = 8999;

// The SPU's answer is the long acknowledgement that ended the opcode wait.
const BootLoader kSpu = {
    [](Session& s, int16_t& ErrCode) { SendSpuCommand(s, ErrCode); },
    [](const RxState& rx) { return rx.ReplySlot; },
    SpuLoaderKey,
    &RxState::SpuStarted,
    &RxState::SpuRestarted,
    &DeviceValues::SpuLoaderTag,
    kGroupEnter + kErrNoAnswer,
    2106,
};

// Checks each received slot below RxSlot against one fixed eleven-byte message whose eighth byte
// must equal mark; any other differing byte means no match.
bool SawBootModeMessage(const RxState& rx, uint8_t mark) {
  for (int slot = 0; slot < rx.RxSlot; ++slot) {
    const auto& m = rx.RxBuf[slot];
    if (m[0] == 0xE5 && m[1] == 0x1F && m[2] == 0x00 && m[3] == 0x5A && m[4] == 0x4B && m[5] == 0x70 &&
        m[6] == 0x00 && m[7] == mark && m[8] == 0x00 && m[9] == 0x00 && m[10] == 0x70)
      return true;
  }
  return false;
}

// Watch w1 for the boot-mode message; answer it and watch w2 whether the
// SPU goes on sending. Three answers at the most.
void BootModeHandshake(Session& s, uint8_t mark, uint8_t code, double w1, double w2, int16_t& ErrCode) {
  Link& link = s.link;
  // The check at round 4 comes before the watch, so three answers are sent, and a message still
  // seen after the third gives 8999.
  for (int round = 1;; ++round) {
    if (round == 4) {
      ErrCode = kErrBootModeEndless;
      return;
    }
    link.rx.RxSlot = 0;
    WaitSeconds(link.clock, w1);
    // Silence during w1 ends the handshake with ErrCode untouched, which counts as success.
    if (link.rx.RxSlot <= 0 || !SawBootModeMessage(link.rx, mark)) return;
    link.seen.bootLoader = true;  // the SPU sends these only from its boot loader

    // The answer carries code: 0x01 from SpuBootModeTest, 0x00 from SpuBootModeEnd.
    link.tx.TxMsg[0] = kOpcLongAck;
    link.tx.TxMsg[1] = 0x65;  // the opcode 0xE5 without its top bit
    link.tx.TxMsg[2] = code;
    link.rx.RxSlot = 0;
    // A local code, so a send failure is reported as 8103 and not as the link's own code.
    int16_t e = 0;
    SendLnMessage(link, 2, e);
    if (e != 0) {
      ErrCode = kErrBootModeNotSent;
      return;
    }
    WaitSeconds(link.clock, w2);
    if (link.rx.RxSlot <= 0 || !SawBootModeMessage(link.rx, mark)) return;
  }
}

}  // namespace

// WaitOpc and ReplyFlag are set before sending, so OpcodeWait can match a reply that arrives at
// once. A failed wait replaces any send error.
void SendSpuCommand(Session& s, int16_t& ErrCode, uint8_t awaitOpc) {
  Link& link = s.link;
  FillBootMessage(link.tx, 0x00, 0x5A, 0x52);  // "ZR"
  link.rx.RxSlot = 0;
  link.rx.WaitOpc = awaitOpc;
  link.rx.ReplyFlag = false;
  SendLnMessage(link, 29, ErrCode);
  if (!OpcodeWait(link)) ErrCode = kErrNoAnswer;
}

void EnterBootLoader(Session& s, int16_t& ErrCode) { EnterLoader(s, kSpu, ErrCode); }
void SpuPrepareBootLoader(Session& s, int16_t& ErrCode) { TaggedCommand(s, kSpu, 6, kGroupPrepare, ErrCode); }
void SpuExitBootLoader(Session& s, int16_t& ErrCode) { ExitLoader(s, kSpu, ErrCode); }
void SpuLoadBlockData(Session& s, int16_t& ErrCode) { LoadBlock(s, kSpu, ErrCode); }
void SpuWriteBlock(Session& s, int16_t& ErrCode) { WriteBlock(s, kSpu, ErrCode); }

bool SpuWaitsInBootLoader(Session& s, double seconds) {
  s.link.rx.RxSlot = 0;
  WaitSeconds(s.link.clock, seconds);
  if (s.link.rx.RxSlot <= 0 || !SawBootModeMessage(s.link.rx, kBootModeMarkTest)) return false;
  s.link.seen.bootLoader = true;
  return true;
}

void SpuBootModeTest(Session& s, int16_t& ErrCode) {
  BootModeHandshake(s, kBootModeMarkTest, 0x01, 2.0, 2.0, ErrCode);
}

void SpuBootModeEnd(Session& s, int16_t& ErrCode) {
  BootModeHandshake(s, kBootModeMarkEnd, 0x00, 2.0, 1.0, ErrCode);
}

void SpuWaitRestart(Session& s, int16_t& ErrCode) {
  if (!WaitForRestart(s, kSpu)) ErrCode = kErrSpuNoRestart;
}

}  // namespace ve2
