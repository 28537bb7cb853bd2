// The record of an update that began to change the device: written when
// the device is put into update mode, removed when the run reaches its end
// line. A run that never got there (killed, power lost, crash) leaves it,
// and the next start of either program says so first. It lies beside the
// settings, where both programs look.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ve2 {

inline constexpr const char* kUnfinishedFileName = "VE2_Upd.run";

void MarkUpdateBegun(const std::filesystem::path& folder, const std::string& when, const std::string& file);
void MarkUpdateEnded(const std::filesystem::path& folder);
// "Das letzte Update … wurde nicht abgeschlossen", with its date and file
// and what to do; none when the last update reached its end.
std::optional<std::string> UnfinishedNotice(const std::filesystem::path& folder);

}  // namespace ve2
