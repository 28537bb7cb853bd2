// What the simulated device holds, one fact per line, and the comparison
// of such a report with what a sample package should leave behind.
#pragma once

#include <string>
#include <vector>

#include "sim/device.h"

namespace ve2::sim {

// Lines "violation ...", "count KIND N", "boot-mode-answers CODE N",
// "kpu-in-boot-loader 0|1", "spu-in-boot-loader 0|1", "so N V" (values
// other than 0), "display ...", "block kpu|spu N HEX", "page N HEX".
std::string DeviceReport(const Device& device);

// The differences between an expected description and a report, at most
// `limit`, empty when the report holds exactly what was expected. Compared
// are the blocks, pages, SO values and the boot-loader states that the
// description names; a block or page written but not expected is a
// difference, an SO value missing from either side reads as 0, and every
// violation in the report is one.
std::vector<std::string> CompareReport(const std::string& expected, const std::string& report, size_t limit = 10);

}  // namespace ve2::sim
