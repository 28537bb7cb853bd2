/*
 * Turns the headless program's arguments into Options or a single outcome: help, version and the
 * port list stop the parse at once, and the first mistake returns a UsageError that carries its
 * text. Each option may appear once; flags refuse an '=value', and value options take their value
 * inline or from the next argument through TakeValue. Checks across options run only after every
 * argument has been read. The help and usage texts share one synopsis, and ChooseUpdateFile hands
 * off to the given-file or newest-file lookup.
 */
#include "app/cli/cliargs.h"

#include "app/newestfile.h"
#include "app/texts.h"
#include "platform/paths.h"

#ifndef VE2_VERSION
#error "VE2_VERSION must come from the build"
#endif

namespace ve2::cli {
namespace {

const char kProgram[] = "ve2upd-cli";
// The synopsis names options and their values only: the same in both
// languages but for its first word.
std::string Synopsis() {
  const std::string& head = T(Tx::CliUsage);
  // The continuation lines line up under the program name, one column past the translated head
  // word.
  const std::string indent(head.size() + 1, ' ');
  return head + " ve2upd-cli [--dir DIR] [--port PORT] [--file FILE.ZRU] [--trace] [--log FILE] [--baud N [--rtscts]]\n" +
         indent + "ve2upd-cli --probe [--dir DIR] [--port PORT] [--baud N [--rtscts]]\n" + indent +
         "ve2upd-cli --check [--dir DIR] [--file FILE.ZRU]\n" + indent + "ve2upd-cli --list-ports\n";
}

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
    // Advances the caller's index, so the main loop skips the value it has consumed.
    value = args[++i];
  } else {
    value = T(Tx::CliNeedsValue, {name});
    return false;
  }
  // An inline value is checked too, so "--port=--trace" is refused the same way.
  if (value.rfind("--", 0) == 0) {
    value = T(Tx::CliNeedsValueNotOption, {name, value});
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
    // After "--" nothing more is accepted, and a bare word, an empty argument or a lone "-" is a
    // mistake, since no option takes positional arguments.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') return Mistake(T(Tx::CliUnexpected, {arg}));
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

    // With no '=', eq is npos and substr takes the whole argument as the name.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    std::optional<std::string> inlineValue;
    if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);

    if (name == "--check") {
      if (inlineValue) return Mistake(T(Tx::CliTakesNoValue, {name}));
      o.check = true;
      continue;
    }
    if (name == "--probe") {
      if (inlineValue) return Mistake(T(Tx::CliTakesNoValue, {name}));
      o.probe = true;
      continue;
    }
    if (name == "--trace") {
      if (inlineValue) return Mistake(T(Tx::CliTakesNoValue, {name}));
      o.trace = true;
      continue;
    }
    if (name == "--rtscts") {
      if (inlineValue) return Mistake(T(Tx::CliTakesNoValue, {name}));
      o.rtscts = true;
      continue;
    }
    if (name == "--baud") {
      if (o.baud) return Mistake(T(Tx::CliTwice, {name}));
      std::string value;
      if (!TakeValue(args, i, name, inlineValue, value)) return Mistake(value);
      // Digits only: a rate of 0 or a typo must not reach the port.
      const bool digits = !value.empty() && value.size() <= 8 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      // At most eight digits keeps stoi inside int range; "0" and "00" pass the digit test but
      // give 0 and are refused below.
      const int rate = digits ? std::stoi(value) : 0;
      if (rate <= 0) return Mistake(T(Tx::CliBadBaud, {value}));
      o.baud = rate;
      continue;
    }
    if (name == "--lang") {
      if (o.lang) return Mistake(T(Tx::CliTwice, {name}));
      std::string value;
      if (!TakeValue(args, i, name, inlineValue, value)) return Mistake(value);
      if (!LangFromName(value)) return Mistake(T(Tx::CliBadLang, {value}));
      o.lang = value;
      continue;
    }
    // One pointer picks the field for the four string options, so the twice, value and empty
    // checks below are shared.
    std::optional<std::string>* slot = name == "--dir" ? &o.dir : name == "--port" ? &o.port
                                     : name == "--file" ? &o.file : name == "--log" ? &o.log : nullptr;
    if (slot == nullptr) return Mistake(T(Tx::CliUnknownOption, {name}));
    if (*slot) return Mistake(T(Tx::CliTwice, {name}));
    std::string value;
    if (!TakeValue(args, i, name, inlineValue, value)) return Mistake(value);
    // An empty value names nothing; a forgotten value must not silently
    // pick the default folder or port.
    if (value.empty()) return Mistake(T(Tx::CliNeedsValue, {name}));
    *slot = value;
  }
  // Checked after the loop so that option order does not matter: "--rtscts --baud 19200" is
  // accepted.
  if (o.rtscts && !o.baud) return Mistake(T(Tx::CliRtsctsNeedsBaud));
  if (o.check && o.probe) return Mistake(T(Tx::CliCheckAndProbe));
  return parsed;
}

std::string HelpText() { return Synopsis() + "\n" + T(Tx::CliHelp); }

// The synopsis already ends in a newline, so the more-help text starts on its own line.
std::string UsageText() { return Synopsis() + T(Tx::CliMoreHelp); }

std::string VersionText() { return std::string(kProgram) + " " + VE2_VERSION; }

std::string ChooseUpdateFile(const std::filesystem::path& dir, const std::optional<std::string>& file,
                             const std::filesystem::path& cwd) {
  return file ? GivenUpdateFile(dir, *file, cwd) : FindNewestUpdateFile(dir);
}

}  // namespace ve2::cli
