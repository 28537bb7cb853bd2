/*
 * Runs the KPU firmware update: enters the boot loader, waits a second, sets SerLo/SerHi, then
 * hands the KpuFile image to TransferFirmware with a BeforeSend hook. The hook drops data records
 * whose block lies in a KpuGapTab range and puts the serial bytes into blocks 65 and 67 just
 * before they are loaded.
 */
#include "kpu/kpuupdate.h"

#include "bootloader/firmware.h"
#include "bootloader/imagefile.h"
#include "kpu/kpucommands.h"
#include "platform/clock.h"
#include "platform/filelookup.h"

namespace ve2 {
namespace {

const Firmware kKpuFirmware = {
    "KPU Update : ",
    kKpuImageHeader,
    KpuPrepareBootLoader,
    KpuLoadBlockData,
    KpuWriteBlock,
    [](Session& s, int32_t BlockNr) {
      if (InKpuGap(s.upd, BlockNr)) return false;
      KpuPatchSerial(s, BlockNr);
      return true;
    },
};

}  // namespace

bool InKpuGap(const UpdateTables& upd, int32_t BlockNr) {
  // Only rows 1..KpuGapCount are checked, capped at kMaxKpuGap; bounds are inclusive, so a row
  // 10..12 skips blocks 10, 11 and 12.
  for (int n = 1; n <= upd.KpuGapCount && n <= kMaxKpuGap; ++n)
    if (upd.KpuGapTab[n][0] <= BlockNr && BlockNr <= upd.KpuGapTab[n][1]) return true;
  return false;
}

void KpuPatchSerial(Session& s, int32_t BlockNr) {
  const auto lo = static_cast<uint8_t>(s.dev.SerLo);
  const auto hi = static_cast<uint8_t>(s.dev.SerHi);
  auto& buf = s.BlockBuf;
  if (BlockNr == 65) {
    buf[0][7] = lo;
    buf[0][8] = hi;
  } else if (BlockNr == 67) {
    // Fills rows 5..12 of column 7 with four lo, hi pairs.
    for (int row = 5; row <= 11; row += 2) {
      buf[7][row] = lo;
      buf[7][row + 1] = hi;
    }
  }
}

void KpuUpdate(Session& s, int16_t& ErrCode) {
  int16_t e = 0;
  KpuEnterBootLoader(s, e);
  if (e != 0) {
    ErrCode = e;
    return;
  }
  WaitSeconds(s.link.clock, 1.0);
  // Set before the transfer, as the BeforeSend hook reads SerLo and SerHi for blocks 65 and 67.
  SetSerLoHi(s.dev);
  TransferFirmware(s, kKpuFirmware, PackageFilePath(s, s.upd.KpuFile), ErrCode);
}

}  // namespace ve2
