/*
 * Drives one firmware image into a processor through a Firmware's function pointers.
 * TransferFirmware shows the title, runs Prepare with its failure ignored, opens the image and
 * hands it to Walk, then shows the closing text. Walk reads data records into s.BlockBuf and has
 * each loaded and written at s.dev.BlockNr, then writes one erased block to every fill number,
 * then sends the final record. Progress goes to the window on every record and to the device
 * display only when the whole percentage changes.
 */
#include "bootloader/firmware.h"

#include "bootloader/imagefile.h"
#include "bootloader/progress.h"

namespace ve2 {
namespace {

// Loads BlockBuf and has it written to BlockNr.
void SendBlock(Session& s, const Firmware& f, int16_t& ErrCode) {
  int16_t e = 0;
  f.Load(s, e);
  // Write runs only after a successful Load, so a block whose load failed is never written.
  if (e == 0) f.Write(s, e);
  if (e != 0) ErrCode = e;
}

void SetBlockNr(Session& s, int32_t number) {
  s.dev.BlockNr = static_cast<int16_t>(number);  // the write commands send it as 16 bits
}

// written: the blocks written, for the summary.
void Walk(Session& s, const Firmware& f, ImageReader& r, int32_t& written, int16_t& ErrCode) {
  // Both phases share one total, so fill percentages go on from the data count: with 30 data and
  // 70 fill records, the tenth fill record shows 40%.
  const int32_t total = int32_t{r.DataCount()} + r.FillCount();
  int lastPct = 0;
  s.view.ShowProgress(0);
  KpuDisplayPercent(s, kDisplayDataRow, 0, ErrCode);
  if (ErrCode != 0) return;

  int32_t number = 0;
  for (;;) {
    const auto next = r.NextData(s.BlockBuf, number, ErrCode);
    if (next == ImageReader::Next::Failed) return;
    SetBlockNr(s, number);
    if (next == ImageReader::Next::EndMark) break;
    // A skipped record still counts in DataRead and the percentage, but not in written.
    if (f.BeforeSend == nullptr || f.BeforeSend(s, number)) {
      SendBlock(s, f, ErrCode);
      if (ErrCode != 0) return;
      ++written;
    }
    // Checked after the record is sent, so a record beyond the announced count has been sent when
    // 7030 is returned.
    if (r.TooManyData()) {
      ErrCode = kErrImageBlock;
      return;
    }
    ShowTransferPercent(s, kDisplayDataRow, TransferPercent(r.DataRead(), total), lastPct, ErrCode);
    if (ErrCode != 0) return;
  }

  // Every fill record writes the same erased block, loaded once.
  for (int c = 0; c <= 15; ++c)
    for (int row = 1; row <= 16; ++row) s.BlockBuf[c][row] = 0xFF;
  f.Load(s, ErrCode);
  if (ErrCode != 0) return;
  for (;;) {
    const auto next = r.NextFill(number, ErrCode);
    if (next == ImageReader::Next::Failed) return;
    SetBlockNr(s, number);
    if (next == ImageReader::Next::EndMark) break;
    f.Write(s, ErrCode);
    if (ErrCode != 0) return;
    ++written;
    if (r.TooManyFill()) {
      ErrCode = kErrImageBlock;
      return;
    }
    ShowTransferPercent(s, kDisplayFillRow, TransferPercent(r.DataCount() + r.FillRead(), total), lastPct,
                        ErrCode);
    if (ErrCode != 0) return;
  }

  // The final record's number is used without the 1023 limit.
  if (!r.ReadFinal(s.BlockBuf, number, ErrCode)) return;
  SetBlockNr(s, number);
  SendBlock(s, f, ErrCode);
  if (ErrCode == 0) ++written;
}

}  // namespace

void TransferFirmware(Session& s, const Firmware& f, const std::filesystem::path& image, int16_t& ErrCode) {
  int16_t e = 0;
  KpuDisplayTitle(s, f.Title, e);
  if (e != 0) {
    ErrCode = e;
    return;
  }
  {
    IgnoredFailure ignore(s.link);  // the transfer goes on whatever the loader answered
    int16_t prepared = 0;
    f.Prepare(s, prepared);
  }

  ImageReader reader;  // closes the file on every way out
  int32_t written = 0;
  reader.Open(image, f.Header, e);
  if (e == 0) Walk(s, f, reader, written, e);
  // Runs whether Open or Walk failed or not.
  reader.Close();
  if (e != 0) {
    ErrCode = e;
    return;
  }
  // The window's summary comes only after the closing text is shown, with a two-second pause.
  KpuDisplayDone(s, 2.0, e);
  if (e != 0) {
    ErrCode = e;
    return;
  }
  s.view.TransferDone(written);
}

}  // namespace ve2
