// A simulated device with a program folder for image and data-flash files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "simfixture.h"
#include "tempdir.h"

namespace ve2::test {

class TransferTest : public SimTest {
 protected:
  TransferTest() { session.AppPath = dir.path(); }

  // Files open in this process; /proc is read where there is one. Under
  // Wine "/proc" is the Linux one, which counts Wine's own files.
  static int OpenFiles() {
#ifdef _WIN32
    return -1;
#else
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    return ec ? -1 : n;
#endif
  }

  // A fresh device and receive state, for one case of a table.
  void FreshDevice() {
    device = sim::Device();
    session.link.rx = RxState{};
    view.progress.clear();
  }

  // Block numbers of the write commands the device received, in order:
  // D3 and D4 with their bit 7 from group byte 1.
  std::vector<int> WrittenInOrder(sim::Kind kind) const {
    std::vector<int> out;
    for (const auto& r : device.records()) {
      if (!r.fromProgram || r.kind != kind) continue;
      const int lo = r.bytes[8] | (((r.bytes[5] >> 2) & 1) << 7);
      const int hi = r.bytes[9] | (((r.bytes[5] >> 3) & 1) << 7);
      out.push_back(lo + 256 * hi);
    }
    return out;
  }

  // The display as (position, text) lines: "10,50:KPU Update : ".
  std::vector<std::string> DisplayLines() const {
    std::vector<std::string> out;
    std::string pos;
    for (const auto& e : device.display()) {
      if (e.type == sim::DisplayEvent::Clear) {
        out.push_back("clear");
      } else if (e.type == sim::DisplayEvent::Pos) {
        pos = std::to_string(e.p) + "," + std::to_string(e.q);
      } else {
        out.push_back(pos + ":" + e.text);
      }
    }
    return out;
  }

  TempDir dir;
};

}  // namespace ve2::test
