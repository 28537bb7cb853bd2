// Writes firmware image files: the exact inverse of the program's reading
// of them, so that tests and sample packages start from plain blocks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/device.h"

namespace ve2::sim {

// A block as the device stores it: column c, row r at c * 16 + r - 1.
using PlainBlock = std::array<uint8_t, 256>;

struct ImageShape {
  Processor cpu = Processor::Kpu;
  std::string text4 = "0131";         // the two text fields of the header,
  std::string text10 = "2026-12-12";  // cut or padded with blanks
  std::vector<std::pair<int, PlainBlock>> data;  // data records in file order
  std::vector<int> fill;                         // fill records
  int finalBlock = 1023;
  PlainBlock finalData{};
  uint16_t endMark = 0xFFFF;  // both end marks; anything above 1023
  // The counts written into the header; -1 writes the true numbers.
  int dataCount = -1;
  int fillCount = -1;
};

// "Ferrovanta VE2 KPU    Update File Version 1.00", or SPU.
std::string ImageHeaderText(Processor cpu);

// The 256 file bytes of a block: odd columns 15..1 rows ascending, then even
// columns 0..14 rows descending, each byte XOR the image key of its row.
std::string ScrambleBlock(const PlainBlock& block);

// The whole image file.
std::string MakeImage(const ImageShape& image);

}  // namespace ve2::sim
