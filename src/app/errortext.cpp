#include "app/errortext.h"

#include <utility>

namespace ve2 {
namespace {

constexpr std::pair<int, std::string_view> kGroups[] = {
    {1, "Flash Data load:"},
    {2, "Flash write:"},
    {3, "Enter Boot Loader:"},
    {4, "Exit Boot Loader:"},
    {5, "Prepare Boot Loader:"},
    {6, "SerienNo.:"},
    {7, "Load Data:"},
    {8, "SPU im Bootloader Modus:"},
    {20, "Open ComPort:"},
    {21, "Read Serial Number:"},
    {22, "Read SO:"},
    {23, "Write SO:"},
    {24, "Öffnen *.ZRU File:"},
    {31, "Update KPU:"},
    {32, "Update SPU:"},
    {33, "Update Datenflash:"},
};

constexpr std::pair<int, std::string_view> kDetails[] = {
    {20, "Updatefile falsch"},
    {30, "Blockfehler"},
    {40, "Port kann nicht geöffnet werden"},
    {101, "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
    {102, "keine Antwort von der Zentrale"},
    {103, "LocoNet-Message konnte nicht gesendet werden"},
    {104, "Sie können das LocoNet-Interface nur mit Comport 1 oder Comport 2 benutzen"},
    {105, "Boot Loader kann nicht gestartet werden"},
    {106, "LocoNet Message wurde nicht quitiert"},
    {120, "Lack Fail"},
    {121, "SO falsch geschrieben"},
    {150, "Fehler beim öffnen der Datei"},
    {201, "SPU startet nicht"},
    {202, "KPU startet nicht"},
    {501, "Update nicht möglich!!"},
    {502, "Keine SPU-Datei für diese Seriennummer"},
    {999, "Aktivität konnte nicht beendet werden!"},
};

template <size_t N>
std::string_view Lookup(const std::pair<int, std::string_view> (&table)[N], int key) {
  for (const auto& [k, text] : table)
    if (k == key) return text;
  return {};
}

}  // namespace

// Integer division truncates towards zero, so a negative code finds no entry.
std::string_view ErrorGroupText(int32_t code) { return Lookup(kGroups, code / 1000); }
std::string_view ErrorDetailText(int32_t code) { return Lookup(kDetails, code % 1000); }

std::string UpdateErrorPrompt(std::string_view StatusText, int32_t code) {
  std::string prompt(StatusText);
  prompt += '\r';
  prompt += ErrorGroupText(code);
  prompt += '\r';
  prompt += ErrorDetailText(code);
  return prompt;
}

}  // namespace ve2
