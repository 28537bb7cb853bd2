#include "app/cli/cliargs.h"

#include "app/newestfile.h"
#include "platform/paths.h"

#ifndef VE2_VERSION
#error "VE2_VERSION must come from the build"
#endif

namespace ve2::cli {
namespace {

const char kProgram[] = "ve2upd-cli";
const char kSynopsis[] =
    "Aufruf: ve2upd-cli [--dir DIR] [--port PORT] [--file FILE.ZRU] [--trace] [--log FILE] [--baud N [--rtscts]]\n"
    "        ve2upd-cli --probe [--dir DIR] [--port PORT] [--baud N [--rtscts]]\n"
    "        ve2upd-cli --check [--dir DIR] [--file FILE.ZRU]\n"
    "        ve2upd-cli --list-ports\n";

Parsed Mistake(std::string text) {
  Parsed p;
  p.action = Action::UsageError;
  p.error = std::move(text);
  return p;
}

// The value of option `name`: inline after '=' or the next argument. False,
// with the mistake in value, when there is none or it is another option:
// "--port --trace" has forgotten the port, it does not name one.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
               const std::optional<std::string>& inlineValue, std::string& value) {
  if (inlineValue) {
    value = *inlineValue;
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    value = name + " braucht einen Wert";
    return false;
  }
  if (value.rfind("--", 0) == 0) {
    value = name + " braucht einen Wert, nicht die Option " + value;
    return false;
  }
  return true;
}

}  // namespace

Parsed ParseArgs(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') return Mistake("unerwartetes Argument: " + arg);
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      parsed.action = Action::Help;
      return parsed;
    }
    if (arg == "--version") {
      parsed.action = Action::Version;
      return parsed;
    }
    if (arg == "--list-ports") {
      parsed.action = Action::ListPorts;
      return parsed;
    }

    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    std::optional<std::string> inlineValue;
    if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);

    if (name == "--check") {
      if (inlineValue) return Mistake("--check nimmt keinen Wert");
      o.check = true;
      continue;
    }
    if (name == "--probe") {
      if (inlineValue) return Mistake("--probe nimmt keinen Wert");
      o.probe = true;
      continue;
    }
    if (name == "--trace") {
      if (inlineValue) return Mistake("--trace nimmt keinen Wert");
      o.trace = true;
      continue;
    }
    if (name == "--rtscts") {
      if (inlineValue) return Mistake("--rtscts nimmt keinen Wert");
      o.rtscts = true;
      continue;
    }
    if (name == "--baud") {
      if (o.baud) return Mistake("--baud ist doppelt angegeben");
      std::string value;
      if (!TakeValue(args, i, name, inlineValue, value)) return Mistake(value);
      // Digits only: a rate of 0 or a typo must not reach the port.
      const bool digits = !value.empty() && value.size() <= 8 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      const int rate = digits ? std::stoi(value) : 0;
      if (rate <= 0) return Mistake("--baud braucht eine Baudrate wie 57600: " + value);
      o.baud = rate;
      continue;
    }
    std::optional<std::string>* slot = name == "--dir" ? &o.dir : name == "--port" ? &o.port
                                     : name == "--file" ? &o.file : name == "--log" ? &o.log : nullptr;
    if (slot == nullptr) return Mistake("unbekannte Option: " + name);
    if (*slot) return Mistake(name + " ist doppelt angegeben");
    std::string value;
    if (!TakeValue(args, i, name, inlineValue, value)) return Mistake(value);
    // An empty value names nothing; a forgotten value must not silently
    // pick the default folder or port.
    if (value.empty()) return Mistake(name + " braucht einen Wert");
    *slot = value;
  }
  if (o.rtscts && !o.baud) return Mistake("--rtscts nur zusammen mit --baud");
  if (o.check && o.probe) return Mistake("--check und --probe nicht zusammen");
  return parsed;
}

std::string HelpText() {
  return std::string(kSynopsis) +
         "\n"
         "Schreibt das Update in das Gerät, ohne Fenster.\n"
         "\n"
         "  --dir DIR        Programmordner: Update-Dateien, Images und VE2_Upd.INF\n"
         "                   (Vorgabe: der Ordner des Programms)\n"
         "  --port PORT      ComPort für diesen Lauf statt des gespeicherten: eine Nummer N\n"
         "                   (COMN, unter Linux /dev/ttyS<N-1>) oder ein Name wie /dev/ttyUSB0\n"
         "  --baud N         Baudrate N für diesen Lauf, ohne Handshake (Vorgabe: aus\n"
         "                   VE2_Upd.INF, sonst fest 115200)\n"
         "  --rtscts         mit --baud: RTS/CTS-Handshake\n"
         "  --file FILE.ZRU  diese Update-Datei statt der neuesten im Programmordner\n"
         "  --trace          jede gesendete (>) und empfangene (<) LocoNet-Message mit\n"
         "                   Millisekunden seit dem Start auf die Fehlerausgabe\n"
         "  --log FILE       den Verlauf wie VE2_Upd.log des Fensters an FILE anhängen\n"
         "  --list-ports     die seriellen Ports des Systems auflisten\n"
         "  --check          nur das Paket prüfen, ohne Port: Update-Datei, Images,\n"
         "                   Daten-Flash und SO-Werte mit dem Fehlercode, bei dem das\n"
         "                   Update stehen bliebe, und die Zeit auf LocoNet\n"
         "  --probe          nur die Verbindung prüfen, ohne etwas zu ändern: Port,\n"
         "                   Echo des Interfaces, Antwort der Zentrale (SO 214/215) und\n"
         "                   ob die SPU in ihrem Bootloader wartet\n"
         "  -h, --help       diese Hilfe\n"
         "  --version        die Version\n"
         "\n"
         "VE2_Upd.INF wird nur gelesen, nie geschrieben.\n"
         "Ctrl-C oder SIGTERM bricht das Update ab; ein neuer Start schließt es ab.\n"
         "\n"
         "Exit-Status: 0 fertig, 1 Fehler beim Update, 2 falscher Aufruf, 130 abgebrochen.\n"
         "Mit --check: 0 Paket in Ordnung, 1 Paket fehlerhaft.\n"
         "Mit --probe: 0 die Zentrale antwortet, 1 sie antwortet nicht oder der Port\n"
         "öffnet nicht.\n";
}

std::string UsageText() { return std::string(kSynopsis) + "Mehr mit: ve2upd-cli --help\n"; }

std::string VersionText() { return std::string(kProgram) + " " + VE2_VERSION; }

std::string ChooseUpdateFile(const std::filesystem::path& dir, const std::optional<std::string>& file,
                             const std::filesystem::path& cwd) {
  return file ? GivenUpdateFile(dir, *file, cwd) : FindNewestUpdateFile(dir);
}

}  // namespace ve2::cli
