/*
 * Opens a raw page file and hands it out page by page: Open checks only its size against the
 * requested page count, then ReadPage reads on from the start, sixteen bytes to each BlockBuf
 * column.
 */
#include "kpu/flashfile.h"

#include <array>

#include "platform/regularfile.h"

namespace ve2 {

void FlashFileReader::Open(const std::filesystem::path& path, int32_t count, int32_t& ErrCode) {
  if (!OpenRegularFile(file_, path)) {
    ErrCode = kErrFlashFileOpen;
    return;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Two pages need 1056 bytes; a size that cannot be read also gives 33030, and the file stays
  // open.
  if (ec || size < static_cast<uintmax_t>(count) * kPageSize) ErrCode = kErrFlashFileShort;
}

bool FlashFileReader::ReadPage(BlockBuffer& BlockBuf) {
  std::array<char, kPageSize> page{};
  file_.read(page.data(), kPageSize);
  if (file_.gcount() != kPageSize) return false;
  for (int k = 0; k < kPageSize; ++k) BlockBuf[k / 16][k % 16 + 1] = static_cast<uint8_t>(page[k]);
  return true;
}

}  // namespace ve2
