/*
 * Splits received bytes into LocoNet messages and stores each whole message in the next slot of a
 * ring of 200. After each one it runs the enabled detectors and the opcode wait's check. A
 * detector is switched on by setting it to kDetectorLooking and turns to kDetectorSeen once
 * matched. The checks read slot RxSlot, so they run before RxSlot moves on.
 */
#include "loconet/receive.h"

#include "loconet/keys.h"

namespace ve2 {
namespace {

// Positions of the start-up announcement that must match; the loader key
// fills D9..D16.
bool IsAnnouncement(const std::array<uint8_t, kRxPositions + 1>& m, uint8_t processor,
                    const std::array<uint8_t, 9>& key) {
  static constexpr struct { int pos; uint8_t value; } kFixed[] = {
      {0, 0xE5}, {1, 0x1F}, {3, 0x50}, {4, 0x43}, {5, 0x70}, {7, 0x7F}, {8, 0x7F}, {9, 0x7F},
      {10, 0x70}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0x30}, {20, 0x70}, {25, 0x00}};
  if (m[2] != processor) return false;
  for (const auto& f : kFixed)
    if (m[f.pos] != f.value) return false;
  // Group bytes sit at positions 15 and 20, so key bytes 1..4 are checked at 16..19 and 5..8 at
  // 21..24.
  for (int k = 1; k <= 4; ++k)
    if (m[15 + k] != key[k] || m[20 + k] != key[4 + k]) return false;
  return true;
}

}  // namespace

void Comm1_OnComm(RxState& rx, const uint8_t* data, size_t size, const MessageTap* tap) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b & 0x80) {
      // An opcode starts a message and drops one still being gathered.
      rx.RxLen = b < 0xA0 ? 2 : b < 0xC0 ? 4 : b < 0xE0 ? 6 : 255;
      rx.RxActive = true;
      rx.RxPos = 0;
    }
    // Bytes that arrive before any opcode are skipped.
    if (!rx.RxActive) continue;
    rx.RxBuf[rx.RxSlot][rx.RxPos] = b;
    rx.RxPos = (rx.RxPos + 1) % kRxPositions;
    if (rx.RxPos == 0) {
      // Longer than a slot: wrapping round would overwrite its start and
      // could complete a message whose count byte is 0 or 1; drop it.
      rx.RxActive = false;
      continue;
    }
    // RxPos 2 means b was byte 1, the count byte: ED 1F gives RxLen 31.
    if (rx.RxLen == 255 && rx.RxPos == 2) rx.RxLen = b;
    if (rx.RxPos != rx.RxLen) continue;

    rx.RxActive = false;
    if (tap && *tap) (*tap)(false, rx.RxBuf[rx.RxSlot].data(), static_cast<size_t>(rx.RxLen));
    if (rx.KpuStarted == kDetectorLooking) CheckKpuStart(rx);
    if (rx.SpuStarted == kDetectorLooking) CheckSpuStart(rx);
    if (rx.KpuRestarted == kDetectorLooking) CheckKpuRestart(rx);
    if (rx.SpuRestarted == kDetectorLooking) CheckSpuRestart(rx);
    // ReplySlot keeps the matching slot, so a waiter can still find it after later messages
    // arrive.
    if (rx.RxBuf[rx.RxSlot][0] == rx.WaitOpc) {
      rx.ReplyFlag = true;
      rx.ReplySlot = rx.RxSlot;
    }
    // After slot 199 comes slot 0, overwriting the oldest message.
    rx.RxSlot = (rx.RxSlot + 1) % kRxSlots;
  }
}

void CheckKpuStart(RxState& rx) {
  if (IsAnnouncement(rx.RxBuf[rx.RxSlot], 0x01, KpuLoaderKey)) rx.KpuStarted = kDetectorSeen;
}

void CheckSpuStart(RxState& rx) {
  if (IsAnnouncement(rx.RxBuf[rx.RxSlot], 0x00, SpuLoaderKey)) rx.SpuStarted = kDetectorSeen;
}

void CheckKpuRestart(RxState& rx) {
  const auto& m = rx.RxBuf[rx.RxSlot];
  if (m[0] == 0xBB && m[1] == 0x00 && m[2] == 0x00) rx.KpuRestarted = kDetectorSeen;
}

void CheckSpuRestart(RxState& rx) {
  const auto& m = rx.RxBuf[rx.RxSlot];
  if (m[0] == 0xE5 && m[1] == 0x07 && m[2] == 0x00 && m[3] == 0x00 && m[4] == 0x00 && m[5] == 0x7D)
    rx.SpuRestarted = kDetectorSeen;
}

}  // namespace ve2
