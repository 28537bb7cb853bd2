// The package check: reads the update file's images and data-flash files
// with the readers the update uses, without a port, and says what the
// package holds and which code the update would stop with. The update runs
// it before its first message, so a broken package is refused before any
// block is written; the SPU image of the device's row is walked again once
// the serial number has chosen it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updatefile/updfile.h"

namespace ve2 {

// An SO row as it is written: the number rounded half to even, none
// outside 0..1023; the value only as a whole number in 0..255, since the
// device keeps one byte. An SO row with either none is refused (23121).
std::optional<int16_t> SoNumber(double number);
std::optional<int16_t> SoValue(double value);

inline constexpr int kBlockExchanges = 17;  // 16 data messages and the write
inline constexpr int kPageExchanges = 34;   // 33 data messages and the write
// The transfers' own pauses, in seconds.
inline constexpr double kPauseBeforeImage = 1.0;
inline constexpr double kPauseAfterImage = 2.0;
inline constexpr double kPauseBeforeFlash = 1.0;

struct ImageFacts {
  std::string name;  // as the update file names it
  std::filesystem::path path;                  // where it was found
  std::vector<std::filesystem::path> searched;  // not found: every place looked at
  std::string text1, text2;
  int32_t dataCount = 0, fillCount = 0;  // as the header announces
  int32_t dataRead = 0, fillRead = 0;    // records found
  int32_t skipped = 0;                   // data records in a gap, read but not sent
  int32_t firstBlock = -1, lastBlock = -1;  // lowest and highest data block sent
  std::optional<int32_t> finalBlock;
  int32_t code = 0;  // 7020 or 7030 as the transfer would end
  int64_t exchanges = 0;  // block load and write messages the transfer sends
};

struct SpuRowFacts {
  int line = 0;  // of the update file
  double low = 0, high = 0;
  ImageFacts image;
};

struct FlhRowFacts {
  int line = 0;
  std::string name;
  std::filesystem::path path;                   // where it was found
  std::vector<std::filesystem::path> searched;  // not found: every place looked at
  int16_t first = 0, count = 0;
  bool skipped = false;  // page range outside the flash: the update passes it by
  std::optional<uintmax_t> size;  // bytes, when the file exists
  int32_t code = 0;
};

struct SoRowFacts {
  int line = 0;
  std::string number, value;  // as stored from the update file
  std::optional<int16_t> number16, value16;
};

struct PackageProblem {
  int32_t code = 0;
  std::string step;  // the status text of the step the update would stop in
  std::string what;  // file, row and reason, for the user
  // An SPU row's image: only the row of the device's serial number is
  // written, so it stops the update only on such a device.
  bool spuRow = false;
};

struct PackageCheck {
  std::string updFile;
  int16_t updCode = 0;  // 24150: the update file itself cannot be read
  std::string version, date;
  std::optional<ImageFacts> kpu;
  std::vector<SpuRowFacts> spu;
  std::vector<FlhRowFacts> flh;
  std::vector<SoRowFacts> so;
  // In the order the update meets them: the update file, SPU images, KPU
  // image, data flash, SO list.
  std::vector<PackageProblem> problems;
  std::vector<std::string> warnings;
  int64_t exchanges = 0;      // messages on the wire, each with its answer
  double pauseSeconds = 0;    // fixed pauses of the transfers
  double wireSeconds = 0;     // both together
  bool Sound() const { return updCode == 0 && problems.empty(); }
  // The first problem that would stop the update on every device.
  const PackageProblem* Refusal() const;
};

// Seconds one exchange takes on the LocoNet wire: a 31-byte message (whose
// echo is the same message on the bus) and a 4-byte answer at 16457 baud,
// and the gap before the answer.
double ExchangeSeconds();

// Checks the tables of an update file already read; names are looked up
// beside updFile, then in AppPath, as the transfers look them up.
PackageCheck CheckPackage(const UpdateTables& t, const std::filesystem::path& updFile,
                          const std::filesystem::path& AppPath);
// Reads the update file (its path as UTF-8) first; 24150 when that fails.
PackageCheck CheckPackageFile(const std::string& UpdFileName, const std::filesystem::path& AppPath);

// The image of SpuTab row n (1..SpuCount) walked as its transfer would;
// the problem it would stop with, or none.
std::optional<PackageProblem> CheckSpuRow(const UpdateTables& t, int n, const std::filesystem::path& updFile,
                                          const std::filesystem::path& AppPath);

// The check as lines for the headless program.
std::string CheckReport(const PackageCheck& c);

}  // namespace ve2
