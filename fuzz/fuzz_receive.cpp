// The receive path on arbitrary byte streams: straight into Comm1_OnComm
// with every detector armed, and as the line's traffic while the commands
// wait for their answers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bootloader/display.h"
#include "kpu/kpucommands.h"
#include "loconet/options.h"
#include "scratchfile.h"
#include "session/session.h"
#include "spu/spucommands.h"

using namespace ve2;

namespace {

void CheckRx(const RxState& rx) {
  VE2_FUZZ_CHECK(rx.RxSlot >= 0 && rx.RxSlot < kRxSlots);
  VE2_FUZZ_CHECK(rx.RxPos >= 0 && rx.RxPos < kRxPositions);
  VE2_FUZZ_CHECK(rx.ReplySlot >= 0 && rx.ReplySlot < kRxSlots);
  VE2_FUZZ_CHECK(rx.RxLen >= 0 && rx.RxLen <= 255);
  for (uint8_t d : {rx.KpuStarted, rx.SpuStarted, rx.KpuRestarted, rx.SpuRestarted})
    VE2_FUZZ_CHECK(d == kDetectorLooking || d == kDetectorSeen || d == kDetectorOff);
}

RxState Armed(uint8_t waitOpc) {
  RxState rx;
  rx.KpuStarted = rx.SpuStarted = rx.KpuRestarted = rx.SpuRestarted = kDetectorLooking;
  rx.WaitOpc = waitOpc;
  return rx;
}

bool SameState(const RxState& a, const RxState& b) {
  return a.RxBuf == b.RxBuf && a.RxSlot == b.RxSlot && a.RxPos == b.RxPos && a.RxLen == b.RxLen &&
         a.RxActive == b.RxActive && a.ReplyFlag == b.ReplyFlag && a.ReplySlot == b.ReplySlot &&
         a.KpuStarted == b.KpuStarted && a.SpuStarted == b.SpuStarted && a.KpuRestarted == b.KpuRestarted &&
         a.SpuRestarted == b.SpuRestarted;
}

// The stream in one read and in pieces of the sizes its first byte picks
// must leave the same state: a message may arrive in any number of reads.
void Direct(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t piece = data[0] % 16 + 1;
  const uint8_t waitOpc = data[1];
  data += 2;
  size -= 2;

  static RxState whole, pieces;  // large: not on the stack
  whole = Armed(waitOpc);
  pieces = Armed(waitOpc);
  Comm1_OnComm(whole, data, size);
  CheckRx(whole);
  for (size_t i = 0; i < size; i += piece) {
    Comm1_OnComm(pieces, data + i, std::min(piece, size - i));
    CheckRx(pieces);
  }
  VE2_FUZZ_CHECK(SameState(whole, pieces));
}

class NullView : public UpdateView {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowProgress(int) override {}
  void ShowSerialNumber(const std::string&) override {}
  void ShowUpdateError(int32_t, const std::string&, const std::string&) override {}
  void SetUpdateButtonEnabled(bool) override {}
};

// A port whose line carries the fuzz input and nothing else (the device
// and the interface's echo never answer by themselves), and a clock that
// moves a millisecond per yield while bytes are still to come. The input
// is a run of records: a byte whose high four bits are the yields before
// the piece and whose low four bits its length - 1, then the piece.
class Line : public Clock, public SerialPort {
 public:
  Line(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  double Now() override { return now_; }
  void Yield(double) override {
    if (pos_ >= size_) {
      now_ += 0.1;  // nothing more can come: no need to crawl
      return;
    }
    now_ += 0.001;
    if (idle_ < 0) {
      idle_ = data_[pos_] >> 4;
      piece_ = (data_[pos_] & 0x0F) + 1;
      ++pos_;
    }
    if (idle_ > 0) {
      --idle_;
      return;
    }
    const size_t n = std::min(piece_, size_ - pos_);
    const uint8_t* piece = data_ + pos_;
    pos_ += n;
    idle_ = -1;
    Deliver(piece, n);
  }

  void SetPortName(const std::string&) override {}
  bool ApplyLineSettings(const LineSettings&) override { return true; }
  bool Open() override { return true; }
  bool IsOpen() const override { return true; }
  void Close() override {}
  void DiscardInput() override {}
  void DiscardOutput() override {}
  bool Write(const uint8_t*, size_t) override { return true; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int idle_ = -1;
  size_t piece_ = 0;
  double now_ = 1000.0;
};

// Each step with the longest it may take: its waits at their limits, plus
// a step of the clock for each.
struct Step {
  void (*run)(Session& s);
  double waits;  // seconds of waiting at most
  int count;     // number of waits
};

const Step kSteps[] = {
    {[](Session& s) { int16_t e = 0; SpuBootModeTest(s, e); }, 3 * (2.0 + 2.0), 6},
    {[](Session& s) { int16_t e = 0; EnterBootLoader(s, e); }, 3 * 2.0, 3},
    {[](Session& s) { int16_t e = 0; KpuEnterBootLoader(s, e); }, 3 * 2.0, 3},
    {[](Session& s) { int16_t e = 0; ReadSerienNr(s, e); }, 3 * 2.0, 3},
    {[](Session& s) { int16_t e = 0, v = 0; ReadSO(s.link, 214, v, e); }, 2.0, 1},
    {[](Session& s) { int16_t e = 0; WriteSO(s.link, 215, 0x85, e); }, 2.0, 1},
    {[](Session& s) { int16_t e = 0; KpuPrepareBootLoader(s, e); }, 2.0, 1},
    {[](Session& s) { int16_t e = 0; KpuLoadBlockData(s, e); }, 16 * 2.0, 16},
    {[](Session& s) { int16_t e = 0; SpuWriteBlock(s, e); }, 2.0, 1},
    {[](Session& s) { int16_t e = 0; SpuExitBootLoader(s, e); }, 2.0, 1},
    {[](Session& s) { int16_t e = 0; SpuBootModeEnd(s, e); }, 3 * (2.0 + 1.0), 6},
    {[](Session& s) { int16_t e = 0; SpuWaitRestart(s, e); }, 15.0, 1},
    {[](Session& s) { int16_t e = 0; KpuExitBootLoader(s, e); }, 2.0, 1},
    {[](Session& s) { int16_t e = 0; KpuWaitRestart(s, e); }, 15.0, 1},
};

void WhileCommandsWait(const uint8_t* data, size_t size) {
  Line line(data, size);
  NullView view;
  Session s(line, line, view);
  // Every message handed on whole: opcode first, no longer than a slot.
  s.link.Trace = [](bool sent, const uint8_t* bytes, size_t n) {
    if (sent) return;
    VE2_FUZZ_CHECK(n >= 2 && n < kRxPositions && (bytes[0] & 0x80) != 0);
  };
  for (const Step& step : kSteps) {
    const double before = line.Now();
    step.run(s);
    const double took = line.Now() - before;
    VE2_FUZZ_CHECK(took <= step.waits + step.count * 0.1 + 1e-6);
    CheckRx(s.link.rx);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Direct(data, size);
  WhileCommandsWait(data, size);
  return 0;
}
