/*
 * Finds the running executable's folder, from the module's file name on Windows or /proc/self/exe
 * elsewhere, otherwise the current folder.
 */
#include "platform/programfolder.h"

#ifdef _WIN32
#include <windows.h>
#include <vector>
#endif

namespace ve2 {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
#ifdef _WIN32
  std::vector<wchar_t> buf(32768);
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // A length equal to the buffer's size means the name was cut short, so it is not used.
  if (n > 0 && n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
#else
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path();
#endif
  return std::filesystem::current_path(ec);
}

}  // namespace ve2
