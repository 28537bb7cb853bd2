// The receive path: cuts the byte stream into LocoNet messages, keeps them
// in a ring of slots and watches for the processors' announcements and
// restart signs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace ve2 {

inline constexpr int kRxSlots = 200;      // slots 0..199 in use
inline constexpr int kRxPositions = 64;   // positions 0..63 in use

inline constexpr uint8_t kDetectorLooking = 0;
inline constexpr uint8_t kDetectorSeen = 1;
inline constexpr uint8_t kDetectorOff = 255;

struct RxState {
  // RxBuf[slot][pos]: byte pos of the message stored in slot.
  std::array<std::array<uint8_t, kRxPositions + 1>, kRxSlots + 1> RxBuf{};
  int RxSlot = 0;   // where the next complete message goes
  int RxPos = 0;
  int RxLen = 0;
  bool RxActive = false;
  int WaitOpc = 0;
  bool ReplyFlag = false;
  int ReplySlot = 0;
  uint8_t KpuStarted = kDetectorOff;
  uint8_t SpuStarted = kDetectorOff;
  // Restart signs, watched from the exit command on: on a USB interface
  // the sign may come in the same read as the exit answer, long before
  // the restart wait begins.
  uint8_t KpuRestarted = kDetectorOff;
  uint8_t SpuRestarted = kDetectorOff;
};

// Sees every LocoNet message, sent (true) or received (false), whole.
using MessageTap = std::function<void(bool sent, const uint8_t* bytes, size_t size)>;

// Takes received bytes in order; never yields. A tap, if given and set,
// sees each message as it completes.
void Comm1_OnComm(RxState& rx, const uint8_t* data, size_t size, const MessageTap* tap = nullptr);

// Set KpuStarted / SpuStarted to 1 when slot RxSlot holds that processor's
// start-up announcement.
void CheckKpuStart(RxState& rx);
void CheckSpuStart(RxState& rx);
// Set KpuRestarted / SpuRestarted to 1 when slot RxSlot holds that
// processor's restart sign: BB 00 00 (the KPU's firmware asks for slot 0)
// or E5 07 00 00 00 7D.
void CheckKpuRestart(RxState& rx);
void CheckSpuRestart(RxState& rx);

}  // namespace ve2
