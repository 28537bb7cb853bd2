#include "app/updatesequence.h"

#include <cmath>
#include <optional>
#include <string>

#include "app/errortext.h"
#include "app/packagecheck.h"
#include "app/texts.h"
#include "kpu/dataflash.h"
#include "kpu/kpucommands.h"
#include "kpu/kpuupdate.h"
#include "loconet/comport.h"
#include "loconet/options.h"
#include "spu/spucommands.h"
#include "spu/spuupdate.h"
#include "platform/paths.h"
#include "updatefile/numbers.h"

namespace ve2 {
namespace {

void Show(Session& s, const std::string& text) {
  s.StatusText = text;
  s.view.ShowStatus(text);
}

// A step's code ends the update; so does a stop request, whose code is
// only what the cut wait left behind.
bool Ends(const Session& s, int32_t code) { return code != 0 || s.link.clock.StopRequested(); }

// The first row of SpuTab, in file order, whose bounds hold the offset; 0 when none.
int SpuRowFor(const UpdateTables& t, double offset) {
  for (int n = 1; n <= t.SpuCount && n <= kMaxSpu; ++n)
    if (ReadNumber(t.SpuTab[n][1]) <= offset && offset <= ReadNumber(t.SpuTab[n][2])) return n;
  return 0;
}

// Writes value into the SO and reads it back; 23121 when what comes back
// differs from expected.
int32_t WriteAndCheckSO(Session& s, int16_t number, int16_t value, double expected) {
  int16_t e = 0;
  WriteSO(s.link, number, value, e);
  if (Ends(s, e)) return e;
  int16_t read = 0;
  ReadSO(s.link, number, read, e);
  if (Ends(s, e)) return e;
  return read == expected ? 0 : kErrSoReadBack;
}

// The SO list of the update file, once per update.
int32_t WriteSoList(Session& s) {
  UpdateTables& t = s.upd;
  for (int n = 1; n <= t.SoCount && n <= kMaxSo; ++n) {
    Show(s, T(Tx::StepSo, {t.SoTab[n][1]}));
    const double value = ReadNumber(t.SoTab[n][2]);
    const std::optional<int16_t> number16 = SoNumber(ReadNumber(t.SoTab[n][1]));
    const std::optional<int16_t> value16 = SoValue(value);
    // The pre-flight refuses such a row; nothing of it is sent.
    if (!number16 || !value16) return kErrSoReadBack;
    if (const int32_t e = WriteAndCheckSO(s, *number16, *value16, value)) return e;
    if (s.link.clock.StopRequested()) return 0;
  }
  t.SoCount = 0;
  return 0;
}

// reason: what names the cause of a refused package (file, row, fault).
int32_t Passes(Session& s, const ComPortValue& ComPortNr, const LineSettings& line, std::string& reason) {
  int16_t e = 0;
  int KpuTries = 0, SpuTries = 0, FlhRun = 0, SoRun = 0;
  s.StatusText.clear();
  // The package first: its faults need no device, and a port that does not
  // open must not hide them.
  ReadUpdFile(s.upd, s.UpdFileName, e);
  if (Ends(s, e)) return e;
  UpdateTables& t = s.upd;
  {
    // A package that would stop the update on every device is refused
    // before the first message, with the code and step it would have
    // stopped in, so no half-written processor is left behind. A broken
    // SPU image matters only to the devices of its row: see below.
    const PackageCheck check = CheckPackage(t, PathFromUtf8(s.UpdFileName), s.AppPath);
    if (const PackageProblem* refused = check.Refusal()) {
      s.StatusText = refused->step;
      reason = refused->what;
      return refused->code;
    }
  }
  OpenComPort(s.link, ComPortNr, line, e);
  if (Ends(s, e)) return e;
  bool SpuDone = false, KpuDone = false;

  for (;;) {
    Show(s, T(Tx::StepTestSpu));
    SpuBootModeTest(s, e);
    if (Ends(s, e)) return e;
    Show(s, T(Tx::StepEnter));
    EnterBootLoader(s, e);
    if (Ends(s, e)) return e;
    KpuEnterBootLoader(s, e);
    if (Ends(s, e)) return e;
    Show(s, T(Tx::StepSerial));
    ReadSerienNr(s, e);
    if (Ends(s, e)) return e;

    bool SoPending = false;
    if (t.SpuCount > 0 && !SpuDone) {
      s.StatusText = T(Tx::StepSpu);
      const int n = SpuRowFor(t, static_cast<double>(s.dev.SerienNr) - kSerialBase);
      // No image for this device: passes would repeat without end.
      if (n == 0) return kErrNoSpuRow;
      Show(s, T(Tx::StepSpu));
      if (++SpuTries > 2) return kErrSpuThirdTry;
      // The row is known now: its image is walked whole before the first
      // block, so a broken one leaves the SPU as it was.
      if (const auto broken = CheckSpuRow(t, n, PathFromUtf8(s.UpdFileName), s.AppPath)) {
        reason = broken->what;
        return broken->code;
      }
      SpuUpdate(s, e, n);
      SoPending = true;
      if (Ends(s, e)) return e;
    } else {
      SpuDone = true;
    }

    if (!KpuDone && !t.KpuFile.empty()) {
      Show(s, T(Tx::StepKpu));
      if (++KpuTries > 2) return kErrKpuThirdTry;
      KpuUpdate(s, e);
      if (Ends(s, e)) return e;
    } else {
      KpuDone = true;
    }

    if (FlhRun < 1 && t.FlhCount > 0) {
      ++FlhRun;
      for (int n = 1; n <= t.FlhCount && n <= kMaxFlh; ++n) {
        Show(s, T(Tx::StepFlash, {NumberText(n)}));
        int32_t flash = 0;
        KpuDataFlashUpdate(s, n, flash);
        if (Ends(s, flash)) return flash;
      }
      t.FlhCount = 0;
    }

    SpuExitBootLoader(s, e);
    if (Ends(s, e)) return e;
    SpuBootModeEnd(s, e);
    if (Ends(s, e)) return e;
    Show(s, T(Tx::StepSpuRestart));
    SpuWaitRestart(s, e);
    if (s.link.clock.StopRequested()) return e;
    if (e != 0) {
      e = 0;  // not restarted: the next pass writes its image again
    } else if (SoPending) {
      Show(s, T(Tx::StepSerialSo));
      SetSerLoHi(s.dev);
      if (const int32_t so = WriteAndCheckSO(s, 214, s.dev.SerLo, s.dev.SerLo)) return so;
      if (const int32_t so = WriteAndCheckSO(s, 215, s.dev.SerHi, s.dev.SerHi)) return so;
      if (s.link.clock.StopRequested()) return 0;
      SpuDone = true;
    }

    KpuExitBootLoader(s, e);
    if (Ends(s, e)) return e;
    Show(s, T(Tx::StepKpuRestart));
    KpuWaitRestart(s, e);
    if (s.link.clock.StopRequested()) return e;
    if (e == 0) KpuDone = true;
    e = 0;

    if (SoRun < 1 && t.SoCount > 0) {
      ++SoRun;
      if (const int32_t so = WriteSoList(s)) return so;
      if (s.link.clock.StopRequested()) return 0;
    }

    if (SpuDone && KpuDone && t.FlhCount == 0 && t.SoCount == 0) return 0;
  }
}

}  // namespace

// Tenths of a minute are seconds / 6, exact for whole seconds, so a tie
// stays a tie.
double ElapsedMinutes(double seconds) { return RoundHalfEven(seconds / 6) / 10; }

std::string DoneText(double minutes) { return T(Tx::Done, {NumberText(minutes)}); }

UpdateResult Update_But_Click(Session& s, const ComPortValue& ComPortNr) {
  return Update_But_Click(s, ComPortNr, LineSettings{});
}

UpdateResult Update_But_Click(Session& s, const ComPortValue& ComPortNr, const LineSettings& line) {
  Clock& clock = s.link.clock;
  const double StartTime = clock.Now();
  s.view.SetUpdateButtonEnabled(false);
  s.StatusText.clear();  // a failure before the first step names no step
  std::string reason;
  const int32_t code = Passes(s, ComPortNr, line, reason);

  UpdateResult result;
  if (clock.StopRequested()) {
    result.end = UpdateEnd::CutOff;
  } else if (code != 0) {
    result.end = UpdateEnd::Failed;
    result.code = code;
    // A refused package names its file and row; otherwise the port says
    // why no answer came: the line went away, or the failing step's reason.
    if (!reason.empty())
      result.reason = reason;
    else if (s.link.port.Lost())
      result.reason = T(Tx::PortLost, {SettingText(ComPortNr)});
    else
      result.reason = s.link.FailReason();
    s.view.ShowUpdateError(code, UpdateErrorPrompt(s.StatusText, code), result.reason);
    s.view.ShowStatus(T(Tx::UpdateFailed));
  } else {
    result.minutes = ElapsedMinutes(clock.Now() - StartTime);
    s.view.ShowStatus(DoneText(result.minutes));
  }
  result.seen = s.link.seen;
  s.link.port.Close();
  s.view.SetUpdateButtonEnabled(true);
  return result;
}

}  // namespace ve2
