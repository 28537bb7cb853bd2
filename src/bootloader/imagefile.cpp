/*
 * Reads an image file front to back: Open checks the header and takes the two record counts and
 * text fields, then NextData, NextFill and ReadFinal must be called in that order, as each reads
 * on from where the last stopped. Block numbers are two bytes, high byte first, and data records
 * are descrambled into BlockBuf by LayImageBlock. DataRead and FillRead count the records read so
 * the caller can compare them with the header's counts.
 */
#include "bootloader/imagefile.h"

#include <array>
#include <string>

#include "loconet/keys.h"
#include "platform/regularfile.h"

namespace ve2 {
namespace {

constexpr std::streamsize kHeaderSize = 256;
constexpr size_t kCountsAt = 60;  // after the 46-byte text and two text fields of 4 and 10
constexpr std::streamsize kBlockSize = 256;

}  // namespace

void LayImageBlock(const uint8_t* bytes, BlockBuffer& BlockBuf) {
  int k = 0;
  // Bytes 0..15 fill column 15 rows 1..16; bytes 128..143 fill column 0 from row 16 down to row 1.
  // Each is XORed with the key of its row, not of its position.
  for (int column = 15; column >= 1; column -= 2)
    for (int row = 1; row <= 16; ++row) BlockBuf[column][row] = bytes[k++] ^ ImageKey[row];
  for (int column = 0; column <= 14; column += 2)
    for (int row = 16; row >= 1; --row) BlockBuf[column][row] = bytes[k++] ^ ImageKey[row];
}

bool ImageReader::ReadBytes(char* into, std::streamsize size) {
  file_.read(into, size);
  // A short read means the file ended inside the request; the stream is then in a failed state and
  // later reads fail too.
  return file_.gcount() == size;
}

void ImageReader::Open(const std::filesystem::path& path, std::string_view headerText, int16_t& ErrCode) {
  // Reset first, so a failed Open leaves both counts at 0 and a reused reader starts fresh.
  dataCount_ = fillCount_ = 0;
  dataRead_ = fillRead_ = 0;
  text1_.clear();
  text2_.clear();
  std::array<char, kHeaderSize> header{};
  if (!OpenRegularFile(file_, path) || !ReadBytes(header.data(), kHeaderSize) ||
      std::string_view(header.data(), headerText.size()) != headerText) {
    ErrCode = kErrImageFile;
    return;
  }
  auto at = [&header](size_t i) { return static_cast<uint8_t>(header[i]); };
  const size_t counts = kCountsAt;
  if (at(counts) >= 0x80 || at(counts + 2) >= 0x80) {  // negative as 16-bit numbers
    ErrCode = kErrImageFile;
    return;
  }
  text1_.assign(header.data() + 46, 4);
  text2_.assign(header.data() + 50, 10);
  // Big-endian: bytes 0x01, 0x2C give a count of 300.
  dataCount_ = static_cast<int16_t>(at(counts) * 256 + at(counts + 1));
  fillCount_ = static_cast<int16_t>(at(counts + 2) * 256 + at(counts + 3));
}

bool ImageReader::ReadNumber(int32_t& number, int16_t& ErrCode) {
  std::array<char, 2> b{};
  if (!ReadBytes(b.data(), 2)) {
    ErrCode = kErrImageBlock;
    return false;
  }
  // High byte first: 0x04, 0x00 gives 1024, which is above 1023 and so an end mark.
  number = static_cast<uint8_t>(b[0]) * 256 + static_cast<uint8_t>(b[1]);
  return true;
}

bool ImageReader::ReadBlock(BlockBuffer& BlockBuf, int16_t& ErrCode) {
  std::array<char, kBlockSize> b{};
  if (!ReadBytes(b.data(), kBlockSize)) {
    ErrCode = kErrImageBlock;
    return false;
  }
  // The bytes are read into a local array first, so BlockBuf is untouched when the file ends
  // inside the record.
  LayImageBlock(reinterpret_cast<const uint8_t*>(b.data()), BlockBuf);
  return true;
}

ImageReader::Next ImageReader::NextData(BlockBuffer& BlockBuf, int32_t& BlockNr, int16_t& ErrCode) {
  if (!ReadNumber(BlockNr, ErrCode)) return Next::Failed;
  // An end mark carries no block bytes and is not counted.
  if (BlockNr > kLastImageBlock) return Next::EndMark;
  if (!ReadBlock(BlockBuf, ErrCode)) return Next::Failed;
  ++dataRead_;
  return Next::Record;
}

ImageReader::Next ImageReader::NextFill(int32_t& BlockNr, int16_t& ErrCode) {
  if (!ReadNumber(BlockNr, ErrCode)) return Next::Failed;
  if (BlockNr > kLastImageBlock) return Next::EndMark;
  // Fill records carry only their number; the block written is the one the caller loaded.
  ++fillRead_;
  return Next::Record;
}

bool ImageReader::ReadFinal(BlockBuffer& BlockBuf, int32_t& BlockNr, int16_t& ErrCode) {
  // No end-mark test here; the block is read only when the number was read.
  return ReadNumber(BlockNr, ErrCode) && ReadBlock(BlockBuf, ErrCode);
}

}  // namespace ve2
