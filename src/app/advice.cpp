#include "app/advice.h"

#include "app/updatesequence.h"
#include "loconet/comport.h"
#include "updatefile/updfile.h"

namespace ve2 {
namespace {

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// A step that got no answer or a wrong one: the line or the device, not
// the package.
bool LineFailure(int32_t code) {
  switch (code % 1000) {
    case 101: case 102: case 103: case 105: case 106: case 201: case 202: case 999:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string UpdateAdvice(int32_t code, const std::string& reason, const LineSeen& seen, AdviceFor who) {
  const bool window = who == AdviceFor::Window;
  const int32_t group = code / 1000, detail = code % 1000;
  if (code == kErrOpenPort)
    return window ? "Bitte das Kabel und den Port unter Datei › Optionen prüfen."
                  : "Bitte das Kabel und den Port (--port) prüfen.";
  if (group == 24)
    return window ? "Bitte mit Datei › Datei laden eine Update-Datei (*.ZRU) wählen."
                  : "Bitte eine Update-Datei (*.ZRU) in den Ordner legen oder mit --file angeben.";
  if ((group == 7 || group == 33) && (detail == 20 || detail == 30 || detail == 150))
    return std::string("Das Update-Paket ist unvollständig oder beschädigt: bitte neu kopieren. ") +
           (window ? "Datei › Paket prüfen" : "ve2upd-cli --check") + " zeigt, was fehlt.";
  if (StartsWith(reason, kPortLostText))
    return seen.bootLoader ? "Bitte das LocoNet-Interface wieder anschließen und das Update erneut starten; "
                             "bis dahin bleibt die Zentrale in ihren Bootloadern."
                           : "Bitte das LocoNet-Interface wieder anschließen und das Update erneut starten; "
                             "an der Zentrale wurde nichts geändert.";
  if (!seen.echo && !seen.answer)
    return std::string("Vom LocoNet-Interface kam nichts zurück, nicht einmal das Echo: Es hängt nicht an diesem "
                       "Port, ist nicht eingeschaltet, oder seine Baudrate oder Schnittstelle stimmt nicht. ") +
           (window ? "Bitte den Port, das Kabel und die Einstellungen unter Datei › Optionen prüfen."
                   : "Bitte den Port, das Kabel und die Einstellungen (--port, --baud) prüfen.");
  if (!seen.answer)
    return "Das LocoNet-Interface arbeitet, aber die Zentrale antwortet nicht: Ist sie eingeschaltet und mit der "
           "LocoNet-Buchse des Interfaces verbunden?";
  if (!seen.bootLoader)
    return "Die Zentrale hat geantwortet, aber ein Schritt schlug fehl, bevor das Update etwas schrieb; an ihr "
           "wurde nichts geändert. Bitte das Update erneut starten.";
  if (LineFailure(code))
    return "Die Zentrale bleibt in ihren Bootloadern: bitte das Update erneut starten, dann wird es abgeschlossen.";
  return {};
}

}  // namespace ve2
