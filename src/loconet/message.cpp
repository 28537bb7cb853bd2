/*
 * Builds outgoing LocoNet bytes: the checksum, the port-level send, and the steps of a boot-loader
 * message. The steps run in order on one OutMsg. LoadDataBytes or SetBootFields fill D and N1..N3.
 * PackDataBytes then moves each data byte's bit 7 into the group bytes. FillBootMessage lays both
 * into TxMsg, which SendLnMessage writes with its checksum.
 */
#include "loconet/message.h"

#include <vector>

#include "loconet/keys.h"
#include "platform/serialport.h"

namespace ve2 {

uint8_t LnChecksum(const int16_t* bytes, int n) {
  // Example: bytes ED 0F give FF^ED = 12, then 12^0F = 1D.
  uint8_t chk = 0xFF;
  for (int i = 0; i <= n; ++i) chk ^= static_cast<uint8_t>(bytes[i]);
  return chk;
}

void SendLnMessage(SerialPort& port, const OutMsg& msg, int n, int16_t& ErrCode) {
  // Checked before anything is built, so a bad length or a closed port writes nothing at all.
  if (n < 0 || n >= static_cast<int>(msg.TxMsg.size()) || !port.IsOpen()) {
    ErrCode = kErrNotSent;
    return;
  }
  uint8_t out[64];
  for (int i = 0; i <= n; ++i) {
    if (msg.TxMsg[i] < 0 || msg.TxMsg[i] > 255) {
      ErrCode = kErrNotSent;
      return;
    }
    out[i] = static_cast<uint8_t>(msg.TxMsg[i]);
  }
  // out holds n+2 bytes: the n+1 message bytes, then the checksum at index n+1.
  out[n + 1] = LnChecksum(msg.TxMsg.data(), n);
  // Pending input is dropped before the write, so earlier bytes are not taken for this message's
  // echo or answer.
  port.DiscardInputAndOutput();
  if (!port.Write(out, static_cast<size_t>(n) + 2)) ErrCode = kErrNotSent;
}

void PackDataBytes(OutMsg& msg) {
  auto& D = msg.D;
  // Bit 7 of the group's k-th data byte goes to bit k of its group byte.
  auto flags = [&D](int first) {
    int16_t bits = 0;
    for (int k = 0; k < 4; ++k)
      if (D[first + k] & 0x80) bits |= static_cast<int16_t>(1 << k);
    return bits;
  };
  // Example: D1 and D3 with bit 7 set give flags(1) = 1|4 = 5, so G1 = 0x75.
  msg.G[1] = static_cast<int16_t>(0x70 + flags(1));
  msg.G[2] = static_cast<int16_t>(0x70 + flags(5));
  msg.G[3] = static_cast<int16_t>(16 * msg.N1 + flags(9));
  msg.G[4] = static_cast<int16_t>(16 * msg.N2 + flags(13));
  msg.G[5] = static_cast<int16_t>(16 * msg.N3 + flags(17));
  // Cleared only after all five group bytes are built, since flags reads bit 7.
  for (int k = 1; k <= 20; ++k) D[k] &= 0x7F;
}

void LoadDataBytes(OutMsg& msg, const BlockBuffer& BlockBuf, int c) {
  const auto& column = BlockBuf[c];
  for (int k = 1; k <= 8; ++k) msg.D[k] = column[17 - k];  // rows 16 down to 9
  for (int k = 9; k <= 16; ++k) msg.D[k] = column[k - 8];  // rows 1 up to 8
  for (int k = 1; k <= 16; ++k) msg.D[k] ^= DataXorKey[k];
}

void SetBootFields(OutMsg& msg, int16_t n1, int16_t n2, int16_t n3, const std::array<int16_t, 8>& d1to8,
                   const std::array<uint8_t, 9>* key, const std::array<int16_t, 4>& d17to20) {
  msg.N1 = n1;
  msg.N2 = n2;
  msg.N3 = n3;
  for (int k = 1; k <= 8; ++k) msg.D[k] = d1to8[k - 1];
  // key[0] is not used; the key's bytes 1..8 fill D9..D16.
  for (int k = 1; k <= 8; ++k) msg.D[8 + k] = key ? (*key)[k] : 0;
  for (int k = 1; k <= 4; ++k) msg.D[16 + k] = d17to20[k - 1];
}

void FillBootMessage(OutMsg& msg, uint8_t processor, uint8_t letter1, uint8_t letter2) {
  auto& T = msg.TxMsg;
  T[0] = kOpcBootMsg;
  T[1] = kBootMsgLen;
  T[2] = processor;
  T[3] = letter1;
  T[4] = letter2;
  // Five groups: group byte, then its four data bytes.
  for (int g = 0; g < 5; ++g) {
    // Group g starts at 5+5g (5, 10, 15, 20, 25) and is followed by its four data bytes, so TxMsg
    // is filled up to 29.
    T[5 + 5 * g] = msg.G[g + 1];
    for (int k = 1; k <= 4; ++k) T[5 + 5 * g + k] = msg.D[4 * g + k];
  }
}

}  // namespace ve2
