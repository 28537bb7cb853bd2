// Everything one run of the program keeps: the link with its receive and
// send state, the transfer buffer, the update tables and what the commands
// learn from the device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "session/view.h"
#include "loconet/link.h"
#include "platform/filelookup.h"
#include "platform/paths.h"
#include "loconet/message.h"
#include "updatefile/updfile.h"

namespace ve2 {

struct DeviceValues {
  int16_t KpuTag = 0;        // code of the KPU's second enter acknowledgement
  int16_t SpuLoaderTag = 0;  // the same for the SPU
  int32_t SerienNr = 0;      // 1200000000 + the raw number read from the KPU
  int16_t BlockNr = 0;       // block of the next write-block command
  int16_t SerLo = 0;
  int16_t SerHi = 0;
};

inline constexpr int32_t kSerialBase = 1200000000;

// The serial value that the KPU firmware carries and SO 214/215 hold:
// M = ((SerienNr - 1200000000) AND 0x7FFF) + 1000, SerLo its bits 0..7,
// SerHi its bits 8..14. M reaches 33767, so it is worked out in 32 bits.
inline void SetSerLoHi(DeviceValues& dev) {
  const uint32_t m = ((static_cast<uint32_t>(dev.SerienNr) - static_cast<uint32_t>(kSerialBase)) & 0x7FFFu) + 1000u;
  dev.SerLo = static_cast<int16_t>(m & 0xFFu);
  dev.SerHi = static_cast<int16_t>((m >> 8) & 0x7Fu);
}

struct Session {
  Session(Clock& clock, SerialPort& port, UpdateView& v) : link(clock, port), view(v) {}

  Link link;
  UpdateView& view;
  BlockBuffer BlockBuf{};
  UpdateTables upd;
  DeviceValues dev;
  std::string StatusText;
  std::string UpdFileName;
  std::filesystem::path AppPath;  // the folder of the program; package files are looked for there too
};

// The path of an image or data-flash file that the update file names: beside
// the update file first, then in the program folder.
inline std::filesystem::path PackageFilePath(const Session& s, std::string_view name) {
  return ResolvePackageFile(PathFromUtf8(s.UpdFileName), s.AppPath, name);
}

}  // namespace ve2
