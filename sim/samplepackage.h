// A complete sample update package made from seeded random firmware: the
// update file, the KPU image, two SPU images for two serial-number ranges,
// two data-flash files, and a description of what the device must hold
// after a whole update, for the tests and the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ve2::sim {

struct SampleOptions {
  uint32_t seed = 1;
  uint32_t serialRaw = 1234;  // the device the description is for
  // Sizes: blocks of the KPU image and of each SPU image (data, fill and
  // final records; about a sixth are fill records, block 0 is the final
  // one), and data-flash pages of the two files together.
  int kpuBlocks = 96;
  int spuBlocks = 48;
  int pages = 8;
};

inline constexpr const char* kSampleUpdateFile = "VE2_0204.ZRU";
inline constexpr const char* kSampleExpectedFile = "EXPECTED.txt";

// Writes the package into dir (created when missing); false with a reason.
bool MakeSample(const std::filesystem::path& dir, const SampleOptions& options, std::string& error);

}  // namespace ve2::sim
