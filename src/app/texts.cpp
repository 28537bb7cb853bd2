/*
 * Builds the two-language catalogue from texts.def, which is expanded here into rows and in the
 * header into the Tx enumerators, so a row's index is its Tx value. The rows become strings on
 * first use and last for the whole program. T picks one of them by the atomic run language, and
 * Fill puts arguments into placeholders. The language comes from a --lang value or the locale
 * settings, and a static initializer gives the platform layer a lookup into the same catalogue.
 */
#include "app/texts.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/platformtexts.h"
#include "platform/uilanguage.h"

namespace ve2 {
namespace {

struct Entry {
  const char* de;
  const char* en;
};

constexpr Entry kEntries[] = {
#define VE2_TEXT(id, de, en) {de, en},
#include "app/texts.def"
#undef VE2_TEXT
};
static_assert(std::size(kEntries) == static_cast<size_t>(Tx::Count));

// Atomic, so the language set on one thread and read by T on another thread is not a data race.
std::atomic<Lang> g_lang{Lang::De};

// Made once, on the first use: the texts as strings, by language.
const std::vector<std::array<std::string, 2>>& Strings() {
  // A function-local static is built only once, even when two threads reach it at the same time.
  // Column 0 is German and 1 is English, matching T's index.
  static const std::vector<std::array<std::string, 2>> strings = [] {
    std::vector<std::array<std::string, 2>> s;
    s.reserve(std::size(kEntries));
    for (const Entry& e : kEntries) s.push_back({e.de, e.en});
    return s;
  }();
  return strings;
}

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// The platform layer's texts, in its order.
constexpr Tx kPlatformTexts[] = {
    Tx::PortNotFound,  Tx::PortBusy,   Tx::PortSettings,     Tx::PortNoAccess,     Tx::PortNoPermission,
    Tx::PortRootGroup, Tx::PortGroup,  Tx::PortNotOpened,    Tx::NoPorts,          Tx::HeadPort,
    Tx::HeadDescription, Tx::HeadManufacturer, Tx::LineRate, Tx::TcpBadAddress,    Tx::TcpCancelled,
    Tx::TcpNameTimeout, Tx::TcpConnectTimeout, Tx::IsFolder, Tx::SystemError,
};
// Indexed by PlatformText's value, so this list must follow that enum's order; the assert checks
// only the count.
static_assert(std::size(kPlatformTexts) == static_cast<size_t>(PlatformText::Count));

std::string PlatformTextFromCatalogue(PlatformText id, std::initializer_list<std::string_view> args) {
  return T(kPlatformTexts[static_cast<size_t>(id)], args);
}

// Handed down as soon as the program starts, before any port opens.
[[maybe_unused]] const bool kPlatformTextsSet = (SetPlatformTextSource(&PlatformTextFromCatalogue), true);

}  // namespace

void SetLang(Lang lang) { g_lang = lang; }
Lang CurrentLang() { return g_lang; }

std::optional<Lang> LangFromName(std::string_view name) {
  if (name == "de") return Lang::De;
  if (name == "en") return Lang::En;
  return std::nullopt;
}

// Examples: "de_DE.UTF-8" and "C.UTF-8" give German; "en_GB" and "fr_FR" give English.
Lang LangFromLocale(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX" || StartsWith(locale, "C.") || StartsWith(locale, "de"))
    return Lang::De;
  return Lang::En;
}

Lang ChooseLang(const std::optional<std::string>& flag, const char* lcAll, const char* lcMessages, const char* lang) {
  if (flag) {
    // A flag value other than de or en is passed over, and the locale settings decide.
    if (const auto chosen = LangFromName(*flag)) return *chosen;
  }
  for (const char* setting : {lcAll, lcMessages, lang})
    if (setting && *setting) return LangFromLocale(setting);
  return Lang::De;
}

// Stops at "--". A "--lang" as the last argument gives none, and "--lang=" gives an empty string,
// which LangFromName then rejects.
std::optional<std::string> LangFlag(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a == "--lang") return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    if (a.rfind("--lang=", 0) == 0) return a.substr(7);
  }
  return std::nullopt;
}

Lang StartLang(const std::optional<std::string>& flag) {
  // An interface language from the platform takes LC_ALL's place, and the environment is then not
  // read.
  if (const auto ui = UiLanguage()) return ChooseLang(flag, ui->c_str(), nullptr, nullptr);
  return ChooseLang(flag, std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

const std::string& T(Tx id, Lang lang) {
  return Strings()[static_cast<size_t>(id)][lang == Lang::De ? 0 : 1];
}

const std::string& T(Tx id) { return T(id, g_lang); }

std::string T(Tx id, std::initializer_list<std::string_view> args) { return Fill(T(id), args); }

std::string Fill(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size() + 32);
  for (size_t i = 0; i < text.size(); ++i) {
    // {n}: the n-th of args, one digit is enough.
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < args.size()) out += *(args.begin() + n);
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace ve2
