// The check of the line, which changes nothing on the device: it opens the
// port, watches whether the SPU waits in its boot loader (without
// answering it) and reads SO 214 and 215, the serial value. Done within
// about three seconds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/advice.h"
#include "session/session.h"
#include "settings/settings.h"

namespace ve2 {

struct ProbeResult {
  bool opened = false;
  std::string portReason;  // why the port did not open
  LineSeen seen;
  std::optional<int> so214, so215;
  bool spuInBootLoader = false;
  // The device answered: a check that found it exits with 0.
  bool Answered() const { return seen.answer; }
};

ProbeResult ProbeLine(Session& s, const ComPortValue& ComPortNr, const LineSettings& line);

// The report, one finding a line, and what to do; for the window's box
// and the headless program alike.
std::vector<std::string> ProbeReport(const ProbeResult& r, const std::string& port, const LineSettings& line,
                                     AdviceFor who);

}  // namespace ve2
