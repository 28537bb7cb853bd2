// The data-flash file reader on arbitrary files: the first byte is the
// number of pages asked for, the rest the file.
#include <cstddef>
#include <cstdint>

#include "kpu/flashfile.h"
#include "scratchfile.h"

using namespace ve2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t count = data[0] % 8;
  const size_t fileSize = size - 1;
  const auto path = fuzz::Scratch().Write("flash.bin", data + 1, fileSize);

  FlashFileReader reader;
  int32_t err = 0;
  reader.Open(path, count, err);
  VE2_FUZZ_CHECK(err == 0 || err == kErrFlashFileShort);
  VE2_FUZZ_CHECK((err == 0) == (fileSize >= static_cast<size_t>(count) * kPageSize));
  if (err != 0) return 0;

  BlockBuffer buf{};
  for (int32_t p = 0; p < count; ++p) {
    VE2_FUZZ_CHECK(reader.ReadPage(buf));
    // The page lies in columns 0..32 as it stands in the file.
    const uint8_t* page = data + 1 + static_cast<size_t>(p) * kPageSize;
    VE2_FUZZ_CHECK(buf[0][1] == page[0] && buf[32][16] == page[kPageSize - 1]);
  }
  // Past the pages asked for: a page only when the file holds a whole one more.
  VE2_FUZZ_CHECK(reader.ReadPage(buf) == (fileSize >= static_cast<size_t>(count + 1) * kPageSize));
  reader.Close();
  return 0;
}
