/*
 * Writes data-flash pages from a file named in FlhTab. FlashFileReader spreads each 528-byte page
 * over BlockBuf columns 0..32; KpuFlashLoadBlock sends those as 33 sixteen-byte messages at
 * offsets 0, 16, .. 512, and KpuFlashWriteBlock has them written to the page number. Every send
 * goes through SendKpuCommand and is judged by the message in answer slot 1, which must be a long
 * acknowledge with the accepted code. KpuDataFlashUpdate waits, prepares the loader with its
 * failure ignored, shows the title, transfers the pages and shows the closing text without a
 * pause.
 */
#include "kpu/dataflash.h"

#include "bootloader/display.h"
#include "bootloader/progress.h"
#include "kpu/flashfile.h"
#include "kpu/kpucommands.h"
#include "loconet/keys.h"
#include "platform/clock.h"
#include "platform/filelookup.h"

namespace ve2 {
namespace {

constexpr int kPageUnits = 33;

bool Accepted(const Session& s) {
  const auto& a = s.link.rx.RxBuf[1];
  return a[0] == kOpcLongAck && a[1] == 0x6D && a[2] == kAckAccepted;
}

void SendJudged(Session& s, int16_t& ErrCode) {
  int16_t e = 0;
  SendKpuCommand(s, e);
  if (e != 0) {
    ErrCode = e;
  } else if (!Accepted(s)) {
    ErrCode = kErrNotAcknowledged;
  }
}

}  // namespace

void KpuFlashLoadBlock(Session& s, int16_t& ErrCode) {
  OutMsg& m = s.link.tx;
  for (int c = 0; c < kPageUnits; ++c) {
    // The last unit, c = 32, has offset 512, sent as the bytes 0x00, 0x02.
    const int offset = c * 16;  // of the unit within the page
    // Offset goes low byte first.
    SetBootFields(m, 4, 2, 0, {}, nullptr, {static_cast<int16_t>(offset & 0xFF), static_cast<int16_t>(offset >> 8), 0, 0});
    LoadDataBytes(m, s.BlockBuf, c);
    PackDataBytes(m);
    int16_t e = 0;
    SendJudged(s, e);
    if (e != 0) {
      ErrCode = e;
      return;
    }
  }
}

void KpuFlashWriteBlock(Session& s, int16_t p, int16_t& ErrCode) {
  // Page 8192 goes as 0x00, 0x20.
  const auto page = static_cast<uint16_t>(p);
  OutMsg& m = s.link.tx;
  SetBootFields(m, 3, 3, 0, {0xDF, 0x0A, static_cast<int16_t>(page & 0xFF), static_cast<int16_t>(page >> 8), 0, 0, 0, 0},
                &KpuLoaderKey);
  PackDataBytes(m);
  SendJudged(s, ErrCode);
}

void KpuFlashTransfer(Session& s, const std::filesystem::path& file, int16_t first, int16_t count,
                      int32_t& ErrCode) {
  FlashFileReader reader;  // closes the file on every way out
  int32_t opened = 0;
  reader.Open(file, count, opened);
  if (opened != 0) {
    ErrCode = opened;
    return;
  }

  int lastPct = 0;
  int16_t e = 0;
  s.view.ShowProgress(0);
  KpuDisplayPercent(s, kDisplayDataRow, 0, e);
  // The loop stops as soon as a display command sets e.
  for (int32_t p = first; e == 0 && p <= first + count - 1; ++p) {
    // The percentage is shown before the page is sent: with count 4, the first page shows 25%.
    ShowTransferPercent(s, kDisplayDataRow, TransferPercent(p - first + 1, count), lastPct, e);
    if (e != 0) break;  // a display code is passed on as it is
    if (!reader.ReadPage(s.BlockBuf)) {
      ErrCode = kErrFlashFileShort;  // the file shrank since it was opened
      return;
    }
    int16_t sent = 0;
    KpuFlashLoadBlock(s, sent);
    // The write is sent only once all 33 loads were accepted; a refusal there gives 11000 + 106 =
    // 11106.
    if (sent == 0) KpuFlashWriteBlock(s, static_cast<int16_t>(p), sent);
    if (sent != 0) {
      ErrCode = kGroupFlashTransfer + sent;
      return;
    }
  }
  if (e != 0) ErrCode = e;
}

bool FlhRowInFlash(const FlhRow& row) {
  const int32_t first = row.FirstPage;
  const int32_t count = row.PageCount;
  // With first 8000, count 193 ends at page 8192 and passes; count 194 would end at 8193 and
  // fails.
  return first >= 1 && first <= kLastFlashPage && count >= 1 && count <= kLastFlashPage &&
         first - 1 + count <= kLastFlashPage;
}

void KpuDataFlashUpdate(Session& s, int n, int32_t& ErrCode) {
  // A code already set skips the row, so in a run of rows the first failure stops all later ones.
  if (n < 1 || n > kMaxFlh || ErrCode != 0) return;
  const FlhRow& row = s.upd.FlhTab[n];
  if (!FlhRowInFlash(row)) return;

  WaitSeconds(s.link.clock, 1.0);
  {
    IgnoredFailure ignore(s.link);  // the transfer goes on whatever the loader answered
    int16_t prepared = 0;
    KpuPrepareBootLoader(s, prepared);
  }

  int16_t e = 0;
  KpuDisplayTitle(s, "KPU Data Flash:", e);
  if (e != 0) {
    ErrCode = e;
    return;
  }
  int32_t sent = 0;
  KpuFlashTransfer(s, PackageFilePath(s, row.Name), row.FirstPage, row.PageCount, sent);
  if (sent != 0) {
    ErrCode = sent;
    return;
  }
  KpuDisplayDone(s, 0.0, e);
  if (e != 0) {
    ErrCode = e;
    return;
  }
  // The window is told the page count as the number written.
  s.view.TransferDone(row.PageCount);
}

}  // namespace ve2
