// Outgoing LocoNet messages: checksum, the 31-byte boot-loader message with
// its 7-bit packing, and the transfer buffer that feeds its data bytes.
#pragma once

#include <array>
#include <cstdint>

namespace ve2 {

class SerialPort;

// Bytes of the message to send, without checksum, and the fields of a
// boot-loader message before packing. D[k] is data byte Dk (1..20), G[k]
// group byte k (1..5).
struct OutMsg {
  std::array<int16_t, 32> TxMsg{};
  std::array<int16_t, 21> D{};
  int16_t N1 = 0, N2 = 0, N3 = 0;
  std::array<int16_t, 6> G{};
};

// The transfer buffer: BlockBuf[column][row], columns 0..33, rows 0..16; a
// column holds one 16-byte unit in rows 1..16.
using BlockBuffer = std::array<std::array<uint8_t, 17>, 34>;

inline constexpr uint8_t kOpcBootMsg = 0xED;     // boot-loader and option messages
inline constexpr uint8_t kOpcPeerXfer = 0xE5;    // what the device sends in that layout
inline constexpr uint8_t kOpcLongAck = 0xB4;
inline constexpr uint8_t kBootMsgLen = 0x1F;     // 31 bytes with checksum
inline constexpr uint8_t kAckAccepted = 0x7F;

inline constexpr int16_t kErrNotSent = 101;
inline constexpr int16_t kErrNoAnswer = 102;
inline constexpr int16_t kErrNotAcknowledged = 106;

// The LocoNet checksum of bytes 0..n: 0xFF XOR all of them.
uint8_t LnChecksum(const int16_t* bytes, int n);

// Sends TxMsg[0..n] and its checksum in one write, after discarding the
// port's pending input and output. Sets ErrCode to 101 only on failure
// (closed port, a byte outside 0..255).
void SendLnMessage(SerialPort& port, const OutMsg& msg, int n, int16_t& ErrCode);

// Computes the five group bytes from D1..D20 and N1..N3, then clears bit 7
// of D1..D20.
void PackDataBytes(OutMsg& msg);

// D1..D8 = rows 16..9, D9..D16 = rows 1..8 of column c, each XOR its byte
// of DataXorKey.
void LoadDataBytes(OutMsg& msg, const BlockBuffer& BlockBuf, int c);

// Sets the fields of a boot-loader command: the three command numbers,
// D1..D8, the loader key (or zeros) in D9..D16 and D17..D20.
void SetBootFields(OutMsg& msg, int16_t n1, int16_t n2, int16_t n3, const std::array<int16_t, 8>& d1to8,
                   const std::array<uint8_t, 9>* key, const std::array<int16_t, 4>& d17to20 = {});

// TxMsg[0..29] of a boot-loader message: opcode, length, the processor's
// value and address letters, then the packed group and data bytes.
void FillBootMessage(OutMsg& msg, uint8_t processor, uint8_t letter1, uint8_t letter2);

}  // namespace ve2
