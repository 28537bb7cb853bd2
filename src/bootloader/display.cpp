/*
 * Builds the device-display commands: clear, position and text each fill the outgoing message with
 * N = 3, 1 and a subcommand number, pack up to twenty data bytes and send them through the KPU's
 * boot-loader send, adding 10000 to any failing send code.
 */
#include "bootloader/display.h"

#include <array>

#include "updatefile/codepage.h"

namespace ve2 {
namespace {

constexpr int16_t kGroupDisplay = 10000;

// Display commands: N = 3, 1, n3 and up to twenty data bytes; the answer
// is not judged.
void Display(Session& s, int16_t n3, const std::array<int16_t, 20>& d, int16_t& ErrCode) {
  OutMsg& m = s.link.tx;
  m.N1 = 3;
  m.N2 = 1;
  m.N3 = n3;
  // D is indexed from 1, so d[0] lands in D[1] and d[19] in D[20].
  for (int k = 1; k <= 20; ++k) m.D[k] = d[k - 1];
  PackDataBytes(m);
  int16_t e = 0;
  SendKpuCommand(s, e);
  // ErrCode is written only on failure, so a code set earlier by the caller survives a successful
  // display.
  if (e != 0) ErrCode = static_cast<int16_t>(kGroupDisplay + e);
}

}  // namespace

void SendKpuCommand(Session& s, int16_t& ErrCode) {
  FillBootMessage(s.link.tx, 0x08, 0x5A, 0x4B);  // "ZK"
  SendAndCountWait(s.link, 29, ErrCode);
}

void KpuDisplayClear(Session& s, int16_t& ErrCode) { Display(s, 0, {}, ErrCode); }

void KpuDisplayPos(Session& s, int16_t p, int16_t q, int16_t& ErrCode) {
  // Taken unsigned so the high byte has no sign bits; p = 10 gives the bytes 10, 0.
  const auto pos = static_cast<uint16_t>(p);
  const auto row = static_cast<int16_t>(q & 0xFF);
  Display(s, 1, {static_cast<int16_t>(pos & 0xFF), static_cast<int16_t>(pos >> 8), row, row}, ErrCode);
}

void KpuDisplayText(Session& s, const std::string& text, int16_t& ErrCode) {
  // Text longer than 20 encoded bytes is cut, and shorter text leaves the rest of d at zero.
  const std::string bytes = EncodeCp1252(text).substr(0, 20);
  std::array<int16_t, 20> d{};
  for (size_t i = 0; i < bytes.size(); ++i) d[i] = static_cast<uint8_t>(bytes[i]);
  Display(s, 3, d, ErrCode);
}

}  // namespace ve2
