/*
 * Turns a simulated device's state into a text report of one fact per line, and compares such a
 * report with an expected description. DeviceReport writes violations, counts, boot-mode answers,
 * loader states, nonzero SO values and display events, then the written blocks and pages as
 * uppercase hex. CompareReport parses both texts with Facts into maps keyed by a sortable order
 * string. It walks the expected facts first and then the report's extra ones, and Describe turns
 * each mismatch into a sentence.
 */
#include "sim/report.h"

#include <map>
#include <sstream>

namespace ve2::sim {
namespace {

// Appends two uppercase digits per byte, high nibble first, so 256 bytes become 512 characters.
// Callers clear the buffer before each block.
void AppendHex(std::string& out, const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
}

// One compared line. The key keeps the words as written, for messages. The value is the word after
// the key, the hex or the number.
struct Fact {
  std::string key;  // as written: "block kpu 65", "so 214"
  std::string value;
};

// The compared facts of a text, in the order of their kind and numbers.
std::map<std::string, Fact> Facts(const std::string& text, std::vector<std::string>* violations) {
  // Keyed by the order string, so iteration runs by kind and then by numbers. A later line with
  // the same kind and numbers replaces an earlier one.
  std::map<std::string, Fact> facts;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    // How many number words follow the kind and belong to the key: two for block (processor and
    // number), one for page and so, none for the two loader states.
    int parts = 0;
    if (kind == "block") {
      parts = 2;
    } else if (kind == "page" || kind == "so") {
      parts = 1;
    } else if (kind != "kpu-in-boot-loader" && kind != "spu-in-boot-loader") {
      // Violation lines are collected only when a list is passed, which CompareReport does for the
      // report and not for the expected text. Every other kind, such as count, display or '#',
      // drops out here.
      if (kind == "violation" && violations) violations->push_back(line);
      continue;
    }
    Fact fact{kind, ""};
    std::string order = kind;
    for (int i = 0; i < parts; ++i) {
      std::string w;
      words >> w;
      fact.key += " " + w;
      // Each word is right-aligned to width 8. Page 9 gets seven spaces before its digit and page
      // 10 gets six, so 9 sorts before 10.
      order += " " + std::string(w.size() < 8 ? 8 - w.size() : 0, ' ') + w;  // numbers sort by value
    }
    words >> fact.value;
    facts[order] = fact;
  }
  return facts;
}

// An empty want means the key appears only in the report, and an empty got means it appears only
// in the expected text. Short or unequal-length values are shown whole. Equal-length hex longer
// than four digits is reported by its first differing byte: want AABBCC and got AABBDD stop i at
// 4, which is byte 2, and DD against CC is quoted.
std::string Describe(const std::string& key, const std::string& want, const std::string& got) {
  if (want.empty()) return key + ": written, but nothing was expected there";
  if (got.empty()) return key + ": not written";
  if (want.size() != got.size() || want.size() <= 4) return key + ": " + got + ", expected " + want;
  size_t i = 0;
  while (i < want.size() && want[i] == got[i]) ++i;
  // Dividing by 2 maps a digit index to a byte index, so a difference in the low nibble still
  // quotes the whole byte.
  const size_t byte = i / 2;
  return key + ": differs from byte " + std::to_string(byte) + " on (" + got.substr(byte * 2, 2) + ", expected " +
         want.substr(byte * 2, 2) + ")";
}

}  // namespace

std::string DeviceReport(const Device& device) {
  std::ostringstream out;
  // Nine significant digits for the wire-seconds value.
  out.precision(9);
  for (const auto& v : device.violations()) out << "violation " << v << "\n";
  // Counts for the kind values 0 through KpuWritePage, written only where nonzero.
  for (int k = 0; k <= static_cast<int>(Kind::KpuWritePage); ++k) {
    const Kind kind = static_cast<Kind>(k);
    if (device.CountOf(kind) > 0) out << "count " << KindName(kind) << " " << device.CountOf(kind) << "\n";
  }
  for (int code = 0; code < 256; ++code)
    if (device.BootModeAnswers(static_cast<uint8_t>(code)) > 0)
      out << "boot-mode-answers " << code << " " << device.BootModeAnswers(static_cast<uint8_t>(code)) << "\n";
  if (device.WireSeconds() > 0) out << "wire-seconds " << device.WireSeconds() << "\n";
  // Both loader states are always written, so a description that names them can be checked.
  out << "kpu-in-boot-loader " << device.InBootLoader(Processor::Kpu) << "\n";
  out << "spu-in-boot-loader " << device.InBootLoader(Processor::Spu) << "\n";
  for (int n = 0; n < 1024; ++n)
    if (device.So(n) != 0) out << "so " << n << " " << int(device.So(n)) << "\n";
  for (const auto& e : device.display()) {
    if (e.type == DisplayEvent::Clear) out << "display clear\n";
    if (e.type == DisplayEvent::Pos) out << "display pos " << e.p << " " << e.q << "\n";
    if (e.type == DisplayEvent::Text) out << "display text [" << e.text << "]\n";
  }
  std::string hex;
  for (Processor p : {Processor::Kpu, Processor::Spu}) {
    for (int n = 0; n < 1024; ++n) {
      if (!device.BlockWritten(p, n)) continue;
      hex.clear();
      AppendHex(hex, device.Block(p, n).data(), 256);
      out << "block " << (p == Processor::Kpu ? "kpu " : "spu ") << n << " " << hex << "\n";
    }
  }
  for (int n = 1; n <= 8192; ++n) {
    if (!device.PageWritten(n)) continue;
    hex.clear();
    AppendHex(hex, device.Page(n).data(), 528);
    out << "page " << n << " " << hex << "\n";
  }
  return out.str();
}

// The report's violation lines enter diffs first, through Facts, so they count against the limit
// before any value difference.
std::vector<std::string> CompareReport(const std::string& expected, const std::string& report, size_t limit) {
  std::vector<std::string> diffs;
  const auto want = Facts(expected, nullptr);
  const auto got = Facts(report, &diffs);
  // For SO keys an absent value reads as 0. Expected 'so 300 17' with nothing in the report
  // compares 17 against 0.
  auto add = [&](const std::string& key, const std::string& w, const std::string& g) {
    // An SO value that either side leaves out is 0.
    const bool so = key.rfind("so ", 0) == 0;
    const std::string ww = so && w.empty() ? "0" : w;
    const std::string gg = so && g.empty() ? "0" : g;
    if (ww != gg) diffs.push_back(Describe(key, ww, gg));
  };
  for (const auto& [order, fact] : want) {
    auto it = got.find(order);
    // A fact missing from the report reaches Describe with an empty got and reads 'not written'.
    add(fact.key, fact.value, it == got.end() ? "" : it->second.value);
  }
  // A loader state is compared only where the description names it.
  for (const auto& [order, fact] : got)
    if (!want.count(order) && fact.key.find("boot-loader") == std::string::npos) add(fact.key, "", fact.value);
  if (diffs.size() > limit) diffs.resize(limit);
  return diffs;
}

}  // namespace ve2::sim
