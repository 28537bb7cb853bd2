#include "loconet/options.h"

namespace ve2 {
namespace {

// Bytes 0..13 of an option message; byte 5 is 2 for a read, 1 for a write.
void FillOptionMessage(OutMsg& msg, int16_t kind, int16_t SoNr, int16_t value) {
  auto& T = msg.TxMsg;
  T[0] = 0xED;
  T[1] = 0x0F;
  T[2] = 0x01;
  T[3] = 0x5A;  // Z
  T[4] = 0x52;  // R
  T[5] = kind;
  T[6] = 0;
  T[7] = static_cast<int16_t>(SoNr & 0xFF);
  T[8] = static_cast<int16_t>((SoNr >> 8) & 3);
  T[9] = static_cast<int16_t>(value & 0xFF);
  for (int i = 10; i <= 13; ++i) T[i] = 0;
  PackSOBytes(msg);
}

}  // namespace

void PackSOBytes(OutMsg& msg) {
  auto& T = msg.TxMsg;
  T[6] = 0;
  for (int k = 0; k <= 6; ++k) {
    if (T[7 + k] & 0x80) T[6] = static_cast<int16_t>(T[6] + (1 << k));
    T[7 + k] &= 0x7F;
  }
}

int UnpackedRxValue(const RxState& rx, int slot, int pos) {
  const auto& m = rx.RxBuf[slot];
  const int k = pos - 7;
  return m[pos] + (m[6] & (1 << k)) * (1 << (7 - k));
}

void UnpackRxBytes(RxState& rx, int slot) {
  for (int pos = 7; pos <= 13; ++pos) rx.RxBuf[slot][pos] = static_cast<uint8_t>(UnpackedRxValue(rx, slot, pos));
}

void ReadSO(Link& link, int16_t SoNr, int16_t& Value, int16_t& ErrCode) {
  FillOptionMessage(link.tx, 0x02, SoNr, 0);
  int16_t sent = 0;  // a failed send shows as the missing answer
  SendAndCountWait(link, 13, sent);
  if (sent == kErrNoAnswer) {
    ErrCode = kErrReadSoNoAnswer;
    return;
  }
  // Taken before the slot is unpacked into its byte cells: a stray answer
  // whose position 9 has bit 7 set already would wrap back into 0..255
  // there and could pass the read-back check.
  const int value = UnpackedRxValue(link.rx, 1, 9);
  UnpackRxBytes(link.rx, 1);
  Value = static_cast<int16_t>(value);
}

void WriteSO(Link& link, int16_t SoNr, int16_t Value, int16_t& ErrCode) {
  FillOptionMessage(link.tx, 0x01, SoNr, Value);
  int16_t sent = 0;
  SendAndCountWait(link, 13, sent);
  if (sent == kErrNoAnswer) {
    ErrCode = kErrWriteSoNoAnswer;
    return;
  }
  const auto& answer = link.rx.RxBuf[1];
  if (answer[0] != 0xB4 || answer[1] != 0x6D || answer[2] != kAckAccepted) ErrCode = kErrWriteSoNotAcked;
}

}  // namespace ve2
