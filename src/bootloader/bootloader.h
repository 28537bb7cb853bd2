// The two processors' boot loaders take the same commands and differ only
// in how a command is sent and its answer found, their key, and a few
// result codes. These routines carry the shared steps.
#pragma once

#include <array>
#include <cstdint>

#include "session/session.h"

namespace ve2 {

struct BootLoader {
  void (*Send)(Session& s, int16_t& ErrCode);  // sends the packed fields, waits for the answer
  int (*AnswerSlot)(const RxState& rx);
  const std::array<uint8_t, 9>& Key;
  uint8_t RxState::*Started;    // the announcement detector
  uint8_t RxState::*Restarted;  // the restart-sign detector
  int16_t DeviceValues::*Tag;   // learned from the second enter acknowledgement
  int16_t SecondEnterRefused;   // the second enter answer is no acknowledgement
  int16_t WriteRefused;         // the write-block answer is not B4 6D 7F
};

inline constexpr int16_t kGroupEnter = 3000;
inline constexpr int16_t kGroupExit = 4000;
inline constexpr int16_t kGroupPrepare = 5000;
inline constexpr int16_t kErrFlashLoad = 1106;
inline constexpr double kRestartLimit = 15.0;  // seconds

// Sets the fields, packs them and sends the command.
void SendBootCommand(Session& s, const BootLoader& b, int16_t n1, int16_t n2, int16_t n3,
                     const std::array<int16_t, 8>& d1to8, bool withKey, int16_t& ErrCode,
                     const std::array<int16_t, 4>& d17to20 = {});

// Answer is B4 6D (any code) / B4 6D 7F.
bool IsAcknowledged(Session& s, const BootLoader& b);
bool IsAccepted(Session& s, const BootLoader& b);

// First command answered 0x7F: wait for the announcement; 0x01: the loader
// already runs. Then the second command, whose code becomes the tag. The
// announcement detector is armed before the first command goes out and
// stays armed only when the announcement did not come in time.
void EnterLoader(Session& s, const BootLoader& b, int16_t& ErrCode);
// Exit (N2 = 0) and prepare (N2 = 6): the tag in D1, in the given group.
void TaggedCommand(Session& s, const BootLoader& b, int16_t n2, int16_t group, int16_t& ErrCode);
// The exit command (group 4); arms the restart-sign detector before it
// goes out, for the restart wait that follows.
void ExitLoader(Session& s, const BootLoader& b, int16_t& ErrCode);
// Sixteen data messages from columns 0..15 of BlockBuf.
void LoadBlock(Session& s, const BootLoader& b, int16_t& ErrCode);
// Has the loaded block written to block BlockNr.
void WriteBlock(Session& s, const BootLoader& b, int16_t& ErrCode);

// Until the restart sign has been seen, also when it came before the wait
// began (from the exit command on); false after kRestartLimit without it.
// Disarms the detector.
bool WaitForRestart(Session& s, const BootLoader& b);

}  // namespace ve2
