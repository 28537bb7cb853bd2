/*
 * Ties the shared boot-loader routines to the KPU through kKpu: its send, answer slot 1, its
 * loader key, the start and restart flags, the tag field and codes. KpuReadSerial asks for block
 * 63, checks acceptance, then sends a second command whose answer is a peer-transfer message; its
 * groups are copied into s.link.tx, unpacked and descrambled before the serial is assembled.
 * ReadSerienNr adds the base, stores and shows it, and on failure sends the KPU out of its loader.
 */
#include "kpu/kpucommands.h"

#include "bootloader/bootloader.h"
#include "bootloader/display.h"
#include "loconet/keys.h"

namespace ve2 {
namespace {

constexpr int16_t kGroupSerial = 21000;
constexpr int16_t kSerialBlock = 63;

// The KPU's answer is the second message after the send, the first being
// the interface's echo.
const BootLoader kKpu = {
    SendKpuCommand,
    [](const RxState&) { return 1; },
    KpuLoaderKey,
    &RxState::KpuStarted,
    &RxState::KpuRestarted,
    &DeviceValues::KpuTag,
    kGroupEnter + kErrNotAcknowledged,
    2000,
};

}  // namespace

void KpuEnterBootLoader(Session& s, int16_t& ErrCode) { EnterLoader(s, kKpu, ErrCode); }
void KpuExitBootLoader(Session& s, int16_t& ErrCode) { ExitLoader(s, kKpu, ErrCode); }
void KpuPrepareBootLoader(Session& s, int16_t& ErrCode) { TaggedCommand(s, kKpu, 6, kGroupPrepare, ErrCode); }
void KpuLoadBlockData(Session& s, int16_t& ErrCode) { LoadBlock(s, kKpu, ErrCode); }
void KpuWriteBlock(Session& s, int16_t& ErrCode) { WriteBlock(s, kKpu, ErrCode); }

void KpuUnpackReply(OutMsg& m) {
  for (int g = 1; g <= 5; ++g) {
    const int16_t G = m.G[g];
    int16_t* d = &m.D[4 * (g - 1) + 1];
    // Each set bit of G adds 128 to one byte, as 64 * 2, 32 * 4 and 16 * 8 all equal 128; G = 0x05
    // adds 128 to the first and third.
    d[0] = static_cast<int16_t>(d[0] + 128 * (G & 1));
    d[1] = static_cast<int16_t>(d[1] + 64 * (G & 2));
    d[2] = static_cast<int16_t>(d[2] + 32 * (G & 4));
    d[3] = static_cast<int16_t>(d[3] + 16 * (G & 8));
  }
}

void KpuDescrambleReply(OutMsg& m) {
  // Only D1..D16 are descrambled; D17..D20 stay as unpacked.
  for (int k = 1; k <= 16; ++k) m.D[k] ^= DataXorKey[k];
}

void KpuReadSerial(Session& s, int32_t& Serial, int16_t& ErrCode) {
  s.dev.BlockNr = kSerialBlock;
  int16_t e = 0;
  SendBootCommand(s, kKpu, 3, 3, 0, {0, 0x08, kSerialBlock, 0x00, 0x5A, 0, 0, 0}, true, e);
  if (e != 0) {
    ErrCode = e;
    return;
  }
  if (!IsAccepted(s, kKpu)) {
    ErrCode = kErrNotAcknowledged;
    return;
  }

  // Its send code is held back until the answer has been checked.
  SendBootCommand(s, kKpu, 4, 4, 0, {}, false, e, {0xF0, 0, 0, 0});
  const auto& a = s.link.rx.RxBuf[1];
  if (a[0] != kOpcPeerXfer || a[1] != 0x1F || a[2] != 0x01 || a[3] != 0x50 || a[4] != 0x43) {
    ErrCode = kErrNoAnswer;
    return;
  }
  ErrCode = e;  // a failed send that was answered all the same stays reported

  OutMsg& m = s.link.tx;
  for (int g = 1; g <= 5; ++g) {
    // The group bytes are at a[5], a[10] .. a[25], each followed by its four data bytes: group 2
    // is a[10], its data a[11..14] go to D5..D8.
    m.G[g] = a[5 * g];
    for (int k = 1; k <= 4; ++k) m.D[4 * (g - 1) + k] = a[5 * g + k];
  }
  KpuUnpackReply(m);
  KpuDescrambleReply(m);
  // D13 is the low byte, D14 the middle, the low six bits of D15 the top; the largest is 63 *
  // 65536 + 65535 = 4194303.
  Serial = m.D[13] + 256 * m.D[14] + 65536 * (m.D[15] & 0x3F);
}

void ReadSerienNr(Session& s, int16_t& ErrCode) {
  int32_t raw = 0;
  int16_t e = 0;
  KpuReadSerial(s, raw, e);
  if (e != 0) {
    ErrCode = static_cast<int16_t>(kGroupSerial + e);
    // The reading's code and reason are what the user must see.
    IgnoredFailure keep(s.link);
    int16_t ignored = 0;
    KpuExitBootLoader(s, ignored);
    return;
  }
  s.dev.SerienNr = kSerialBase + raw;
  s.view.ShowSerialNumber(std::to_string(s.dev.SerienNr));
}

void KpuWaitRestart(Session& s, int16_t& ErrCode) {
  if (!WaitForRestart(s, kKpu)) ErrCode = kErrKpuNoRestart;
}

}  // namespace ve2
