/*
 * Reads the update index into UpdateTables. The whole file is read, cut into lines at CR, and each
 * line is decoded from code page 1252, split at commas and handed to TakeLine by its first field.
 * Each count is the last row filled, so the next line of a kind takes row count+1. The first
 * failing line stops the reading with kErrUpdFile and keeps the rows already taken.
 */
#include "updatefile/updfile.h"

#include <optional>

#include "platform/paths.h"
#include "platform/regularfile.h"
#include "updatefile/codepage.h"
#include "updatefile/numbers.h"

namespace ve2 {
namespace {

void ResetTables(UpdateTables& t) {
  t.UpdDatum.clear();
  t.UpdVersion.clear();
  t.KpuFile.clear();
  for (auto& row : t.SpuTab) row = {};
  for (auto& row : t.FlhTab) row = {};
  // Gap rows are reset to -1, -1, not to zero.
  for (auto& row : t.KpuGapTab) row = {-1, -1};
  t.SpuLine = {};
  t.FlhLine = {};
  t.SoLine = {};
  t.SpuCount = t.FlhCount = t.KpuGapCount = t.SoCount = 0;
}

// Takes one line into the tables; false when the line fails the parse.
bool TakeLine(UpdateTables& t, const FieldBuffer& f, int line) {
  // A key not listed here is accepted and ignored. Fields a line lacks are empty, since
  // SplitFields empties them.
  const std::string& key = f[0];
  if (key == "DAT") {
    t.UpdDatum = f[1];
  } else if (key == "VER") {
    t.UpdVersion = f[1];
  } else if (key == "KPU") {
    t.KpuFile = f[1];
  } else if (key == "SPU") {
    int n = t.SpuCount + 1;
    // An eleventh SPU line fails the whole file.
    if (n > kMaxSpu) return false;
    t.SpuTab[n] = {"", f[1], f[2], f[3]};
    t.SpuLine[n] = line;
    t.SpuCount = n;
  } else if (key == "FLH") {
    int n = t.FlhCount + 1;
    if (n > kMaxFlh) return false;
    // The page fields of FLH are strict and fail the line when they are not a number; KPUGAP and
    // SO take any text, with no number read as 0.
    std::optional<int16_t> first = ToInt16Strict(f[2]);
    std::optional<int16_t> count = ToInt16Strict(f[3]);
    if (!first || !count) return false;
    t.FlhTab[n] = {f[1], *first, *count};
    t.FlhLine[n] = line;
    t.FlhCount = n;
  } else if (key == "KPUGAP") {
    int n = t.KpuGapCount + 1;
    if (n > kMaxKpuGap) return false;
    t.KpuGapTab[n] = {ReadNumber(f[1]), ReadNumber(f[2])};
    t.KpuGapCount = n;
  } else if (key == "SO") {
    int n = t.SoCount + 1;
    if (n > kMaxSo) return false;
    // Values are stored in shortest form: " 16.0" becomes "16".
    t.SoTab[n] = {"", ShortestDecimal(ReadNumber(f[1])), ShortestDecimal(ReadNumber(f[2]))};
    t.SoLine[n] = line;
    t.SoCount = n;
  }
  return true;
}

}  // namespace

std::string NextField(std::string& rest) {
  size_t p = rest.find(',');
  if (p == std::string::npos) {
    std::string field = std::move(rest);
    rest.clear();
    return field;
  }
  std::string field = rest.substr(0, p);
  rest.erase(0, p + 1);
  return field;
}

int SplitFields(const std::string& line, FieldBuffer& fields) {
  for (auto& f : fields) f.clear();
  std::string rest = line;
  int i = 0;
  bool more = true;
  // A comma always opens one more field, so "SO,5," ends with an empty one.
  while (more) {
    // Eleven commas open a twelfth field and return kMaxFields; ten commas give 11 fields and
    // return 10.
    if (i == kMaxFields) return kMaxFields;
    more = rest.find(',') != std::string::npos;
    fields[i++] = NextField(rest);
  }
  return i - 1;
}

void ReadUpdFile(UpdateTables& tables, const std::string& path, int16_t& ErrCode) {
  ResetTables(tables);
  std::string content;
  if (!ReadSmallFile(PathFromUtf8(path), kMaxUpdFileBytes, content)) {
    ErrCode = kErrUpdFile;
    return;
  }

  FieldBuffer fields;
  size_t pos = 0;
  int lineNumber = 0;
  while (pos < content.size()) {
    ++lineNumber;
    // A line ends at CR (CR LF counts as one end); a lone LF stays in the line.
    size_t cr = content.find('\r', pos);
    size_t end = cr == std::string::npos ? content.size() : cr;
    std::string line = DecodeCp1252(std::string_view(content).substr(pos, end - pos));
    pos = end + 1;
    // A CR as the file's last byte ends the last line without an empty one after it.
    if (cr != std::string::npos && pos < content.size() && content[pos] == '\n') ++pos;

    if (SplitFields(line, fields) >= kMaxFields || !TakeLine(tables, fields, lineNumber)) {
      ErrCode = kErrUpdFile;
      return;
    }
  }
}

}  // namespace ve2
