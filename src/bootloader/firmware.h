// One firmware transfer, the same walk for both processors: title on the
// device display, prepare, then the image's data blocks, the fill blocks
// (one 0xFF block loaded once, written to each), the final block, and the
// closing text. Progress goes to the window and the device display.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "session/session.h"

namespace ve2 {

struct Firmware {
  const char* Title;             // first line on the device display
  std::string_view Header;       // the image file's header text
  void (*Prepare)(Session& s, int16_t& ErrCode);
  void (*Load)(Session& s, int16_t& ErrCode);   // BlockBuf columns 0..15
  void (*Write)(Session& s, int16_t& ErrCode);  // to block BlockNr
  // Runs for each data record once it is in BlockBuf; false leaves the
  // record unsent (it still counts). nullptr: every record is sent.
  bool (*BeforeSend)(Session& s, int32_t BlockNr);
};

// 7020/7030 for a bad image file, else the unchanged code of the first
// command that failed. The file is closed on every way out.
void TransferFirmware(Session& s, const Firmware& f, const std::filesystem::path& image, int16_t& ErrCode);

}  // namespace ve2
