// The update file: a comma-separated index (*.ZRU) that names the images and
// values of one update.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ve2 {

constexpr int16_t kErrUpdFile = 24150;
constexpr int kMaxFields = 11;
constexpr int kMaxSpu = 10;
constexpr int kMaxFlh = 20;
constexpr int kMaxKpuGap = 10;
constexpr int kMaxSo = 50;
// An index of a few dozen lines; anything far larger is not an update file,
// and reading it whole would stall the window at start-up.
constexpr uintmax_t kMaxUpdFileBytes = 1024 * 1024;

struct FlhRow {
  std::string Name;
  int16_t FirstPage = 0;
  int16_t PageCount = 0;
};

// Rows and columns are numbered as in the file: row n holds the n-th line of
// its kind, from 1; row 0 and column 0 of the text tables stay empty.
struct UpdateTables {
  std::string UpdDatum;
  std::string UpdVersion;
  std::string KpuFile;
  std::array<std::array<std::string, 4>, kMaxSpu + 1> SpuTab{};  // 1 low, 2 high, 3 image
  int SpuCount = 0;
  std::array<FlhRow, kMaxFlh + 1> FlhTab{};
  int FlhCount = 0;
  std::array<std::array<double, 2>, kMaxKpuGap + 1> KpuGapTab{};  // 0 first, 1 last
  int KpuGapCount = 0;
  std::array<std::array<std::string, 3>, kMaxSo + 1> SoTab{};  // 1 number, 2 value
  int SoCount = 0;
  // The line of the file (from 1) each row came from, so a message can
  // point the user to it.
  std::array<int, kMaxSpu + 1> SpuLine{};
  std::array<int, kMaxFlh + 1> FlhLine{};
  std::array<int, kMaxSo + 1> SoLine{};
};

using FieldBuffer = std::array<std::string, kMaxFields>;

// Removes the text before the first comma and that comma from rest and
// returns the text; with no comma, returns all of rest and empties it.
std::string NextField(std::string& rest);

// Splits a line into fields 0, 1, 2, ...; unused fields are emptied. Gives
// the number of fields minus 1, or kMaxFields when the line has too many.
int SplitFields(const std::string& line, FieldBuffer& fields);

// Reads the whole file (its path as UTF-8 text) into the tables; 24150 on
// any failure, with the rows of the lines before the failing one kept, and
// at once for anything but a regular file of at most kMaxUpdFileBytes.
void ReadUpdFile(UpdateTables& tables, const std::string& path, int16_t& ErrCode);

}  // namespace ve2
