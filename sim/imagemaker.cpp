/*
 * Builds a firmware image file from plain blocks: a header of the processor's name text, two
 * fixed-width text fields and two big-endian counts, zero-padded to 256 bytes, then each data
 * record as its block number and scrambled block, an end mark, the fill numbers, a second end mark
 * and the final block.
 */
#include "sim/imagemaker.h"

#include "loconet/keys.h"

namespace ve2::sim {
namespace {

constexpr size_t kRecordStart = 256;

// Big-endian: 1023 gives 0x03 then 0xFF.
void AppendWord(std::string& out, int value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

// "ab" with size 4 gives "ab  "; longer text is cut.
std::string Field(const std::string& text, size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, ' ');
  return f;
}

}  // namespace

std::string ImageHeaderText(Processor cpu) {
  return std::string("Ferrovanta VE2 ") + (cpu == Processor::Kpu ? "KPU" : "SPU") + "    Update File Version 1.00";
}

std::string ScrambleBlock(const PlainBlock& block) {
  std::string out;
  out.reserve(256);
  auto put = [&](int column, int row) {
    // Rows run 1..16, so the key is indexed by row, not from 0.
    out.push_back(static_cast<char>(block[column * 16 + row - 1] ^ ImageKey[row]));
  };
  for (int column = 15; column >= 1; column -= 2)
    for (int row = 1; row <= 16; ++row) put(column, row);
  for (int column = 0; column <= 14; column += 2)
    for (int row = 16; row >= 1; --row) put(column, row);
  return out;
}

std::string MakeImage(const ImageShape& image) {
  std::string out = ImageHeaderText(image.cpu) + Field(image.text4, 4) + Field(image.text10, 10);
  // A negative count in the shape writes the true number instead.
  AppendWord(out, image.dataCount >= 0 ? image.dataCount : static_cast<int>(image.data.size()));
  AppendWord(out, image.fillCount >= 0 ? image.fillCount : static_cast<int>(image.fill.size()));
  out.resize(kRecordStart, '\0');
  for (const auto& [number, block] : image.data) {
    AppendWord(out, number);
    out += ScrambleBlock(block);
  }
  AppendWord(out, image.endMark);
  for (int number : image.fill) AppendWord(out, number);
  AppendWord(out, image.endMark);
  AppendWord(out, image.finalBlock);
  out += ScrambleBlock(image.finalData);
  return out;
}

}  // namespace ve2::sim
