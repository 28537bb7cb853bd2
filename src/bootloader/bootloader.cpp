/*
 * Carries out the boot-loader steps that both processors share, each acting on the Session through
 * a BootLoader's send function, answer slot, key and member pointers. A command is set up in
 * s.link.tx, packed and sent, and its answer is then read from the receive row the BootLoader
 * names. EnterLoader puts the processor into its loader and learns the tag, which TaggedCommand
 * sends in D1. LoadBlock and WriteBlock move a block, while ExitLoader and WaitForRestart share
 * the restart detector. Failures go into ErrCode, in most places as a group base plus the send's
 * code.
 */
#include "bootloader/bootloader.h"

namespace ve2 {
namespace {

// The answer is the RxBuf row at the index that AnswerSlot picks.
const std::array<uint8_t, kRxPositions + 1>& Answer(Session& s, const BootLoader& b) {
  return s.link.rx.RxBuf[b.AnswerSlot(s.link.rx)];
}

}  // namespace

void SendBootCommand(Session& s, const BootLoader& b, int16_t n1, int16_t n2, int16_t n3,
                     const std::array<int16_t, 8>& d1to8, bool withKey, int16_t& ErrCode,
                     const std::array<int16_t, 4>& d17to20) {
  // The key goes into the fields only with withKey; otherwise a null pointer is passed.
  SetBootFields(s.link.tx, n1, n2, n3, d1to8, withKey ? &b.Key : nullptr, d17to20);
  PackDataBytes(s.link.tx);
  b.Send(s, ErrCode);
}

bool IsAcknowledged(Session& s, const BootLoader& b) {
  const auto& a = Answer(s, b);
  // Byte 2 of the answer carries the code, which the callers read.
  return a[0] == kOpcLongAck && a[1] == 0x6D;
}

bool IsAccepted(Session& s, const BootLoader& b) {
  return IsAcknowledged(s, b) && Answer(s, b)[2] == kAckAccepted;
}

void EnterLoader(Session& s, const BootLoader& b, int16_t& ErrCode) {
  // Armed before the send: the announcement may come in the same read as
  // the acknowledgement.
  uint8_t& started = s.link.rx.*b.Started;
  started = kDetectorLooking;
  int16_t e = 0;
  SendBootCommand(s, b, 3, 7, 0, {0, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0}, true, e);
  if (e != 0) {
    started = kDetectorOff;
    // A send failure with code e becomes 3000 + e, and the detector is disarmed.
    ErrCode = static_cast<int16_t>(kGroupEnter + e);
    return;
  }
  if (!IsAcknowledged(s, b)) {
    started = kDetectorOff;
    ErrCode = kGroupEnter + kErrNoAnswer;
    return;
  }
  const uint8_t code = Answer(s, b)[2];
  // From here on the processor is in its boot loader, or already was.
  if (code == kAckAccepted || code == 0x01) s.link.seen.bootLoader = true;
  if (code == kAckAccepted) {
    // A time-out leaves the detector armed.
    if (!WaitUntil(s.link.clock, kReplyLimit, [&started] { return started != kDetectorLooking; })) {
      ErrCode = kGroupEnter + kErrNoAnswer;
      return;
    }
  } else {
    started = kDetectorOff;
    if (code != 0x01) {  // 0x01: the boot loader already runs
      // Any other code gives 3105.
      ErrCode = kGroupEnter + 105;
      return;
    }
  }

  // After 0x01 this second command goes out at once, with no wait.
  SendBootCommand(s, b, 3, 4, 0, {}, true, e);
  if (e != 0) {
    ErrCode = static_cast<int16_t>(kGroupEnter + e);
  } else if (!IsAcknowledged(s, b)) {
    ErrCode = b.SecondEnterRefused;
  } else {
    s.dev.*b.Tag = Answer(s, b)[2];  // any code is taken
  }
}

void TaggedCommand(Session& s, const BootLoader& b, int16_t n2, int16_t group, int16_t& ErrCode) {
  int16_t e = 0;
  // D1 carries the tag that EnterLoader learned; a send failure becomes group + e.
  SendBootCommand(s, b, 3, n2, 0, {s.dev.*b.Tag, 0, 0, 0, 0, 0, 0, 0}, true, e);
  if (e != 0) {
    ErrCode = static_cast<int16_t>(group + e);
  } else if (!IsAccepted(s, b)) {
    ErrCode = static_cast<int16_t>(group + kErrNotAcknowledged);
  }
}

void ExitLoader(Session& s, const BootLoader& b, int16_t& ErrCode) {
  // Armed before the send: the sign may come in the same read as the answer.
  uint8_t& restarted = s.link.rx.*b.Restarted;
  restarted = kDetectorLooking;
  int16_t e = 0;
  TaggedCommand(s, b, 0, kGroupExit, e);
  if (e != 0) {
    restarted = kDetectorOff;  // no restart wait follows a failed exit
    // e already holds the 4000 group from TaggedCommand, so it is taken unchanged.
    ErrCode = e;
  }
}

bool WaitForRestart(Session& s, const BootLoader& b) {
  uint8_t& restarted = s.link.rx.*b.Restarted;
  // The detector is armed here when no exit armed it. A sign that was seen earlier stays
  // kDetectorSeen and ends the wait at once.
  if (restarted == kDetectorOff) restarted = kDetectorLooking;  // no exit before it
  const bool seen =
      WaitUntil(s.link.clock, kRestartLimit, [&restarted] { return restarted == kDetectorSeen; });
  // The detector is disarmed whether or not the sign came.
  restarted = kDetectorOff;
  return seen;
}

void LoadBlock(Session& s, const BootLoader& b, int16_t& ErrCode) {
  OutMsg& m = s.link.tx;
  for (int c = 0; c <= 15; ++c) {
    // Column c's offset goes in D17 (0, 16, and so on up to 240); data messages carry no key.
    SetBootFields(m, 4, 2, 0, {}, nullptr, {static_cast<int16_t>(c * 16), 0, 0, 0});
    LoadDataBytes(m, s.BlockBuf, c);
    PackDataBytes(m);
    int16_t e = 0;
    b.Send(s, e);
    // A failure stops the load at that column, and ErrCode gets the send's own code with no group
    // added.
    if (e != 0) {
      ErrCode = e;
      return;
    }
    if (!IsAccepted(s, b)) {
      ErrCode = kErrFlashLoad;
      return;
    }
  }
}

void WriteBlock(Session& s, const BootLoader& b, int16_t& ErrCode) {
  // The block number is split into its low and high bytes, so block 300 gives 0x2C and 0x01.
  const auto block = static_cast<uint16_t>(s.dev.BlockNr);
  int16_t e = 0;
  SendBootCommand(s, b, 3, 3, 0,
                  {0x5A, 0x08, static_cast<int16_t>(block & 0xFF), static_cast<int16_t>(block >> 8), 0x5B, 0, 0, 0x01},
                  true, e);
  if (e != 0) {
    ErrCode = e;
  } else if (!IsAccepted(s, b)) {
    ErrCode = b.WriteRefused;
  }
}

}  // namespace ve2
