// Writes a whole sample package into the device, step by step as an update
// does: both boot loaders, serial number, the SPU image of the matching
// row, the KPU image, the data flash, the restarts, SO 214/215 and the SO
// list. Gives the first failing code and the step it came from.
#pragma once

#include <cmath>
#include <string>

#include "kpu/dataflash.h"
#include "kpu/kpucommands.h"
#include "kpu/kpuupdate.h"
#include "loconet/options.h"
#include "session/session.h"
#include "spu/spucommands.h"
#include "spu/spuupdate.h"
#include "updatefile/numbers.h"

namespace ve2::test {

inline int32_t WriteSamplePackage(Session& s, const std::string& updFile, std::string& step) {
  int16_t e = 0;
  auto failed = [&](const char* name) {
    step = name;
    return e != 0;
  };
  ReadUpdFile(s.upd, updFile, e);
  if (failed("update file")) return e;
  EnterBootLoader(s, e);
  if (failed("SPU enter")) return e;
  KpuEnterBootLoader(s, e);
  if (failed("KPU enter")) return e;
  ReadSerienNr(s, e);
  if (failed("serial number")) return e;
  const double offset = s.dev.SerienNr - kSerialBase;
  for (int n = 1; n <= s.upd.SpuCount; ++n) {
    if (ReadNumber(s.upd.SpuTab[n][1]) <= offset && offset <= ReadNumber(s.upd.SpuTab[n][2])) {
      SpuUpdate(s, e, n);
      if (failed("SPU image")) return e;
      break;
    }
  }
  KpuUpdate(s, e);
  if (failed("KPU image")) return e;
  for (int n = 1; n <= s.upd.FlhCount; ++n) {
    int32_t flash = 0;
    KpuDataFlashUpdate(s, n, flash);
    step = "data flash";
    if (flash != 0) return flash;
  }
  SpuExitBootLoader(s, e);
  if (failed("SPU exit")) return e;
  SpuBootModeEnd(s, e);
  if (failed("SPU boot mode")) return e;
  SpuWaitRestart(s, e);
  if (failed("SPU restart")) return e;
  SetSerLoHi(s.dev);
  WriteSO(s.link, 214, s.dev.SerLo, e);
  if (failed("SO 214")) return e;
  WriteSO(s.link, 215, s.dev.SerHi, e);
  if (failed("SO 215")) return e;
  KpuExitBootLoader(s, e);
  if (failed("KPU exit")) return e;
  KpuWaitRestart(s, e);
  if (failed("KPU restart")) return e;
  for (int n = 1; n <= s.upd.SoCount; ++n) {
    WriteSO(s.link, static_cast<int16_t>(ReadNumber(s.upd.SoTab[n][1])),
            static_cast<int16_t>(std::lround(ReadNumber(s.upd.SoTab[n][2]))), e);
    if (failed("SO list")) return e;
  }
  step.clear();
  return 0;
}

}  // namespace ve2::test
