/*
 * Reads and writes the settings file of port, rate and optional mode. ReadFields splits the text
 * into up to three fields, each marked quoted or bare; BareNumber accepts a bare field as a number
 * only when all of it reads as one; ReadSettings turns the fields into the settings, or into the
 * defaults when the rate is unusable. WriteSettings writes each value through RecordText into a
 * temporary file and renames it over the old one.
 */
#include "settings/settings.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/regularfile.h"
#include "updatefile/codepage.h"
#include "updatefile/numbers.h"

namespace ve2 {
namespace {

// 65536 bytes, far more than three short lines need.
constexpr uintmax_t kMaxSettingsFileBytes = 64 * 1024;

// quoted keeps text apart from numbers: a quoted "9600" is never a rate.
struct Field {
  bool quoted = false;
  std::string text;
};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Fields of a delimited record file: separated by commas or line ends,
// a text in double quotation marks, a number bare.
std::vector<Field> ReadFields(const std::string& s, size_t wanted) {
  std::vector<Field> fields;
  size_t i = 0;
  // Stops at the wanted count, at the end of the input or at an unterminated quote; the fields
  // read before are kept.
  while (fields.size() < wanted) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || IsLineEnd(s[i]))) ++i;
    if (i >= s.size()) break;
    Field f;
    // Whatever follows the closing mark up to the next comma or line end is skipped, so "COM5"x
    // gives COM5.
    if (s[i] == '"') {
      size_t close = s.find('"', i + 1);
      if (close == std::string::npos) break;  // unterminated text is unreadable
      f.quoted = true;
      f.text = DecodeCp1252(s.substr(i + 1, close - i - 1));
      i = close + 1;
      while (i < s.size() && s[i] != ',' && !IsLineEnd(s[i])) ++i;
    } else {
      size_t end = i;
      while (end < s.size() && s[end] != ',' && !IsLineEnd(s[end])) ++end;
      std::string raw = s.substr(i, end - i);
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
      f.text = DecodeCp1252(raw);
      i = end;
    }
    // Line ends are skipped as blanks and make no field, but two commas in a row give an empty
    // bare field.
    if (i < s.size() && s[i] == ',') ++i;
    fields.push_back(std::move(f));
  }
  return fields;
}

// A bare field is a number only when all of it reads as one.
std::optional<double> BareNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++digits; }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++digits; }
  }
  // Digits on either side of the point count: ".5" and "1." pass, "." and "-" do not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++expDigits; }
    // "1e" and "1e+" are refused; "1e3" passes.
    if (expDigits == 0) return std::nullopt;
  }
  // Any other character left over, as in "0x10" or "9600baud", makes the field text.
  if (i != text.size()) return std::nullopt;
  return ReadNumber(text);
}

std::string RecordText(const ComPortValue& value) {
  // Numbers go out bare, so they read back as numbers.
  if (const double* n = std::get_if<double>(&value)) return ShortestDecimal(*n);
  std::string text = EncodeCp1252(std::get<std::string>(value));
  // A quotation mark inside would end the text early when read back.
  std::erase(text, '"');
  return "\"" + text + "\"";
}

}  // namespace

void ReadSettings(Settings& settings, const std::filesystem::path& folder) {
  // The rate decides: without a bare numeric second field both settings fall back to these.
  const Settings defaults;
  // Three short lines; anything but a small regular file counts as unreadable.
  std::string content;
  // When the read yields nothing, no fields follow and the defaults apply.
  ReadSmallFile(folder / kSettingsFileName, kMaxSettingsFileBytes, content);
  std::vector<Field> fields = ReadFields(content, 3);

  std::optional<double> baud;
  if (fields.size() >= 2 && !fields[1].quoted) baud = BareNumber(fields[1].text);
  if (!baud) {
    settings = defaults;
    return;
  }
  // A quoted port stays text even when it is digits; bare COM5 is kept as text too.
  if (fields[0].quoted) {
    settings.ComPortNr = fields[0].text;
  } else if (std::optional<double> n = BareNumber(fields[0].text)) {
    settings.ComPortNr = *n;
  } else {
    settings.ComPortNr = fields[0].text;
  }
  settings.Baudrate = *baud;
  // A third field that is missing, quoted, not a number or any value but 1 or 2 leaves the fixed
  // mode.
  settings.Mode = InterfaceMode::Fixed;
  if (fields.size() == 3 && !fields[2].quoted) {
    const std::optional<double> mode = BareNumber(fields[2].text);
    if (mode == 1.0) settings.Mode = InterfaceMode::Rate;
    if (mode == 2.0) settings.Mode = InterfaceMode::RateRtsCts;
  }
}

bool WriteSettings(const Settings& settings, const std::filesystem::path& folder) {
  const std::filesystem::path target = folder / kSettingsFileName;
  // The temporary file sits beside the target, as VE2_Upd.INF.new.
  std::filesystem::path temp = target;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << RecordText(settings.ComPortNr) << "\r\n" << RecordText(settings.Baudrate) << "\r\n";
    if (settings.Mode != InterfaceMode::Fixed) out << static_cast<int>(settings.Mode) << "\r\n";
    out.flush();
    // A failed write removes the partial temporary file; the old file is untouched.
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  // rename replaces an existing target; when it fails the temporary file is removed and the old
  // file stays.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

// The same number form as in the file, but text without quotation marks or code-page encoding.
std::string SettingText(const ComPortValue& value) {
  if (const double* n = std::get_if<double>(&value)) return ShortestDecimal(*n);
  return std::get<std::string>(value);
}

std::string SettingText(double value) { return ShortestDecimal(value); }

}  // namespace ve2
