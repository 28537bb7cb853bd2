// The firmware image file of either processor: a 256-byte header, then
// data records (block number and 256 bytes), an end mark, fill records
// (block number only), a second end mark and one final record. Reading
// only: the transfers send what it gives, a check can walk it alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "loconet/message.h"

namespace ve2 {

inline constexpr int16_t kErrImageFile = 7020;   // cannot be opened, wrong header or counts
inline constexpr int16_t kErrImageBlock = 7030;  // too many records, or the file ends inside one
inline constexpr int32_t kLastImageBlock = 1023; // a larger number is an end mark

inline constexpr std::string_view kKpuImageHeader = "Ferrovanta VE2 KPU    Update File Version 1.00";
inline constexpr std::string_view kSpuImageHeader = "Ferrovanta VE2 SPU    Update File Version 1.00";

// The 256 bytes of a record into columns 0..15, rows 1..16: odd columns
// 15, 13, .., 1 with rows ascending, then even columns 0, 2, .., 14 with
// rows descending, each byte XOR the image key of its row.
void LayImageBlock(const uint8_t* bytes, BlockBuffer& BlockBuf);

class ImageReader {
 public:
  enum class Next { Record, EndMark, Failed };

  // Opens the file and reads its header up to the first record; the
  // records are read one by one as they are asked for. 7020 when it is no
  // regular file, cannot be opened, ends inside the header, does not start with
  // headerText, or a count is negative.
  void Open(const std::filesystem::path& path, std::string_view headerText, int16_t& ErrCode);
  int16_t DataCount() const { return dataCount_; }
  int16_t FillCount() const { return fillCount_; }
  // The two text fields after the header text (4 and 10 bytes), which the
  // transfer does not use; a check shows them.
  const std::string& TextField1() const { return text1_; }
  const std::string& TextField2() const { return text2_; }

  // The data phase: a record's block number and its block laid into
  // BlockBuf, or the end mark. A record cut short gives Failed and 7030
  // and leaves BlockBuf as it was.
  Next NextData(BlockBuffer& BlockBuf, int32_t& BlockNr, int16_t& ErrCode);
  // The fill phase: a block number, or the second end mark.
  Next NextFill(int32_t& BlockNr, int16_t& ErrCode);
  // The final record, its number taken as it stands.
  bool ReadFinal(BlockBuffer& BlockBuf, int32_t& BlockNr, int16_t& ErrCode);

  // Records read so far in each phase, and whether that is more than the
  // header announced.
  int32_t DataRead() const { return dataRead_; }
  int32_t FillRead() const { return fillRead_; }
  bool TooManyData() const { return dataRead_ > dataCount_; }
  bool TooManyFill() const { return fillRead_ > fillCount_; }

  void Close() { file_.close(); }
  bool IsOpen() const { return file_.is_open(); }

 private:
  bool ReadBytes(char* into, std::streamsize size);
  bool ReadNumber(int32_t& number, int16_t& ErrCode);
  bool ReadBlock(BlockBuffer& BlockBuf, int16_t& ErrCode);

  std::ifstream file_;
  int16_t dataCount_ = 0;
  int16_t fillCount_ = 0;
  std::string text1_;
  std::string text2_;
  int32_t dataRead_ = 0;
  int32_t fillRead_ = 0;
};

}  // namespace ve2
