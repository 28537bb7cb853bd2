// The firmware image reader on arbitrary files, walked the way a transfer
// walks it: data records until the end mark or one too many, fill records
// likewise, then the final record.
#include <cstddef>
#include <cstdint>

#include "bootloader/imagefile.h"
#include "scratchfile.h"

using namespace ve2;

namespace {

// Walks the phases in the order they must come: data records until end mark, failure or
// TooManyData, then fill records the same way, then ReadFinal; an early return skips the later
// phases.
void Walk(ImageReader& r) {
  BlockBuffer buf{};
  int16_t err = 0;
  int32_t number = -1;
  for (;;) {
    const auto next = r.NextData(buf, number, err);
    if (next == ImageReader::Next::Failed) {
      VE2_FUZZ_CHECK(err == kErrImageBlock);
      return;
    }
    VE2_FUZZ_CHECK(number >= 0 && number <= 0xFFFF);
    if (next == ImageReader::Next::EndMark) {
      // An end mark carries a number above kLastImageBlock, a data record one at or below it.
      VE2_FUZZ_CHECK(number > kLastImageBlock);
      break;
    }
    VE2_FUZZ_CHECK(number <= kLastImageBlock);
    if (r.TooManyData()) return;
  }
  for (;;) {
    const auto next = r.NextFill(number, err);
    if (next == ImageReader::Next::Failed) {
      VE2_FUZZ_CHECK(err == kErrImageBlock);
      return;
    }
    if (next == ImageReader::Next::EndMark) break;
    VE2_FUZZ_CHECK(number >= 0 && number <= kLastImageBlock);
    if (r.TooManyFill()) return;
  }
  if (!r.ReadFinal(buf, number, err)) VE2_FUZZ_CHECK(err == kErrImageBlock);
  // The reader may go one record past each announced count, no further.
  VE2_FUZZ_CHECK(r.DataRead() <= int32_t{r.DataCount()} + 1 && r.FillRead() <= int32_t{r.FillCount()} + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::Scratch().Write("image.bin", data, size);
  // One file is opened with each header in turn; a mismatch must fail with kErrImageFile only.
  for (std::string_view header : {kKpuImageHeader, kSpuImageHeader}) {
    ImageReader reader;
    int16_t err = 0;
    reader.Open(path, header, err);
    if (err == 0) {
      VE2_FUZZ_CHECK(reader.DataCount() >= 0 && reader.FillCount() >= 0);
      Walk(reader);
    } else {
      VE2_FUZZ_CHECK(err == kErrImageFile);
    }
    reader.Close();
  }
  return 0;
}
