/*
 * Transfers an SPU firmware image along the shared TransferFirmware path, with the SPU's prepare,
 * load and write commands.
 */
#include "spu/spuupdate.h"

#include <string>

#include "bootloader/firmware.h"
#include "bootloader/imagefile.h"
#include "platform/clock.h"
#include "platform/filelookup.h"
#include "spu/spucommands.h"

namespace ve2 {
namespace {

const Firmware kSpuFirmware = {
    "SPU Update : ", kSpuImageHeader, SpuPrepareBootLoader, SpuLoadBlockData, SpuWriteBlock, nullptr,
};

}  // namespace

void SpuUpdate(Session& s, int16_t& ErrCode, int r) {
  WaitSeconds(s.link.clock, 1.0);
  // Column 3 holds the image; a row outside 1..kMaxSpu gives an empty name.
  const std::string name = (r >= 1 && r <= kMaxSpu) ? s.upd.SpuTab[r][3] : std::string();  // none: 7020
  TransferFirmware(s, kSpuFirmware, PackageFilePath(s, name), ErrCode);
}

}  // namespace ve2
