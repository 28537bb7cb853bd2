// A data-flash file: pages of 528 bytes back to back, no header, kept as
// they are. Reading only, so that a check can walk it without sending.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "loconet/message.h"

namespace ve2 {

inline constexpr int kPageSize = 528;
inline constexpr int32_t kErrFlashFileOpen = 33150;   // cannot be opened
inline constexpr int32_t kErrFlashFileShort = 33030;  // fewer bytes than its pages need

class FlashFileReader {
 public:
  // Opens the file and checks that it holds `count` pages: 33150 when it
  // is no regular file or cannot be opened, 33030 when it is shorter. The
  // pages are read one by one as they are asked for.
  void Open(const std::filesystem::path& path, int32_t count, int32_t& ErrCode);
  // The next page into BlockBuf: byte k to column k / 16, row k % 16 + 1.
  // False when the file ends inside it.
  bool ReadPage(BlockBuffer& BlockBuf);
  void Close() { file_.close(); }
  bool IsOpen() const { return file_.is_open(); }

 private:
  std::ifstream file_;
};

}  // namespace ve2
