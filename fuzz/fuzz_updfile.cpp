// The update-file parser on arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "scratchfile.h"
#include "updatefile/updfile.h"

using namespace ve2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::Scratch().Write("VE2_0001.ZRU", data, size);
  UpdateTables tables;
  int16_t err = 0;
  ReadUpdFile(tables, path.string(), err);

  VE2_FUZZ_CHECK(err == 0 || err == kErrUpdFile);
  VE2_FUZZ_CHECK(tables.SpuCount >= 0 && tables.SpuCount <= kMaxSpu);
  VE2_FUZZ_CHECK(tables.FlhCount >= 0 && tables.FlhCount <= kMaxFlh);
  VE2_FUZZ_CHECK(tables.KpuGapCount >= 0 && tables.KpuGapCount <= kMaxKpuGap);
  VE2_FUZZ_CHECK(tables.SoCount >= 0 && tables.SoCount <= kMaxSo);
  // Rows past the counts stay as the reset left them.
  for (int n = tables.FlhCount + 1; n <= kMaxFlh; ++n)
    VE2_FUZZ_CHECK(tables.FlhTab[n].Name.empty() && tables.FlhTab[n].PageCount == 0);
  return 0;
}
