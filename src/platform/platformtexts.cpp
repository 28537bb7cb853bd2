/*
 * Keeps the catalogue's text function in one process-wide atomic slot and builds every platform
 * text through it, falling back to the bare facts when none is set.
 */
#include "platform/platformtexts.h"

#include <atomic>

namespace ve2 {
namespace {

std::atomic<PlatformTextSource>& Source() {
  static std::atomic<PlatformTextSource> source{nullptr};
  return source;
}

}  // namespace

void SetPlatformTextSource(PlatformTextSource source) { Source() = source; }

std::string PlatformT(PlatformText id, std::initializer_list<std::string_view> args) {
  if (const PlatformTextSource source = Source()) return source(id, args);
  // No catalogue linked in: at least the facts.
  std::string out = "#" + std::to_string(static_cast<int>(id));
  // Without a catalogue, PortBusy with {"COM4"} gives "#1 COM4".
  for (std::string_view a : args) (out += ' ') += a;
  return out;
}

}  // namespace ve2
