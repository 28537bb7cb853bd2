// A session wired to the simulated device on virtual time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "session/session.h"
#include "recordingview.h"
#include "sim/device.h"
#include "sim/virtuallink.h"

namespace ve2::test {

using Bytes = std::vector<uint8_t>;

class SimTest : public ::testing::Test {
 protected:
  SimTest() {
    vlink.SetPortName("sim");
    vlink.Open();
  }

  // The last message the program put on the wire.
  Bytes LastSent() const {
    const auto& records = device.records();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
      if (it->fromProgram) return it->bytes;
    return {};
  }
  std::vector<Bytes> SentMessages() const {
    std::vector<Bytes> out;
    for (const auto& r : device.records())
      if (r.fromProgram) out.push_back(r.bytes);
    return out;
  }
  // Runs a routine of the form f(Session&, int16_t& ErrCode) and gives its code.
  template <typename F>
  int16_t Run(F f) {
    int16_t err = 0;
    f(session, err);
    return err;
  }

  void Fault(sim::Kind kind, sim::FaultAction action, int nth = 1, uint8_t code = 0, double delay = 2.5) {
    sim::Fault f;
    f.kind = kind;
    f.action = action;
    f.nth = nth;
    f.code = code;
    f.delay = delay;
    device.AddFault(f);
  }

  // One case of a table of faults: a fresh device and receive state with
  // the one fault; afterwards late answers are let pass.
  struct FaultCase {
    const char* name;
    sim::Kind kind;
    sim::FaultAction action;
    uint8_t code;
    int16_t expected;
  };
  template <typename F>
  int16_t RunWithFault(const FaultCase& c, F f) {
    device = sim::Device();
    session.link.rx = RxState{};
    Fault(c.kind, c.action, 1, c.code);
    int16_t err = Run(f);
    WaitSeconds(vlink, 3);
    return err;
  }

  sim::Device device;
  sim::VirtualLink vlink{device};
  RecordingView view;
  Session session{vlink, vlink, view};
};

// Real time taken by a callable, in seconds.
template <typename F>
double RealSeconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace ve2::test
