/*
 * Speaks a line protocol with a LocoNet server. Messages go out as "SEND" lines of hex bytes, and
 * the server's lines come back as RECEIVE, SENT OK, SENT ERROR or VERSION. LbLineDecoder cuts the
 * incoming text into lines across reads, and DecodeLbLine turns each line into an LbEvent.
 * TakeLbEvents passes received messages to a deliver callback and keeps the last send error as the
 * reason. Port names carry a prefix, then a host and an optional port.
 */
#include "platform/lbserver.h"

namespace ve2 {
namespace {

// The longest LocoNet message is 127 bytes; its hex dump and the keyword
// fit well within this. A longer line is nobody's message.
constexpr size_t kMaxLine = 1024;

std::string HexLine(const char* keyword, const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string line = keyword;
  for (size_t i = 0; i < size; ++i) {
    line += ' ';
    // Example: byte ED gives " ED", so sending ED 0F gives "SEND ED 0F" followed by CR LF.
    line += kDigits[data[i] >> 4];
    line += kDigits[data[i] & 0x0F];
  }
  line += "\r\n";
  return line;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blank-separated words of a line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t from = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // Runs of blanks separate words; leading or trailing blanks give no empty words.
    if (i > from) words.push_back(line.substr(from, i - from));
  }
  return words;
}

// The bytes of the hex words from `first` on; false unless every word is
// one or two hex digits and there is at least one.
bool HexBytes(const std::vector<std::string>& words, size_t first, std::vector<uint8_t>& bytes) {
  if (words.size() <= first) return false;
  for (size_t i = first; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty() || w.size() > 2) return false;
    int value = 0;
    for (char c : w) {
      const int d = HexValue(c);
      if (d < 0) return false;
      value = value * 16 + d;
    }
    // Appended, not replaced, which is why DecodeLbLine resets the event first. Example: "ED"
    // gives 237, "F" gives 15.
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// The rest of the line after the first `count` words, without leading blanks.
std::string RestAfterWords(const std::string& line, int count) {
  size_t i = 0;
  for (int k = 0; k < count; ++k) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
  }
  while (i < line.size() && IsBlank(line[i])) ++i;
  size_t end = line.size();
  while (end > i && IsBlank(line[end - 1])) --end;
  return line.substr(i, end - i);
}

}  // namespace

bool IsTcpPortName(const std::string& name) { return name.rfind(kLbPortPrefix, 0) == 0; }

bool ParseTcpPortName(const std::string& name, std::string& host, uint16_t& port) {
  if (!IsTcpPortName(name)) return false;
  const std::string rest = name.substr(sizeof kLbPortPrefix - 1);
  std::string portText;
  // A bracketed host may contain colons: "[::1]:1234" gives host "::1" and port 1234, and "[::1]"
  // alone takes the default port.
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    // Without brackets, the first colon ends the host.
    const size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      portText = rest.substr(colon + 1);
      if (portText.empty()) return false;
    }
  }
  if (host.empty()) return false;
  if (portText.empty()) {
    port = kLbDefaultPort;
    return true;
  }
  long value = 0;
  for (char c : portText) {
    // Checked before each digit is added, so the value never passes 655359: "700000" stops at its
    // sixth digit with 70000.
    if (c < '0' || c > '9' || value > 65535) return false;
    value = value * 10 + (c - '0');
  }
  // Port 0 is refused, and "70000" passes the loop but fails here.
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

std::string LbSendLine(const uint8_t* data, size_t size) { return HexLine("SEND", data, size); }
std::string LbReceiveLine(const uint8_t* data, size_t size) { return HexLine("RECEIVE", data, size); }

bool DecodeLbLine(const std::string& line, LbEvent& event) {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return false;
  // Reset first, since HexBytes appends to bytes.
  event = LbEvent{};
  const std::string& key = words[0];
  if (key == "RECEIVE" || key == "SEND") {
    event.type = key == "RECEIVE" ? LbEvent::Type::Receive : LbEvent::Type::Send;
    // A RECEIVE or SEND line needs at least one byte, and every word must be hex.
    return HexBytes(words, 1, event.bytes);
  }
  // Keywords are matched with case.
  if (key == "SENT" && words.size() >= 2) {
    if (words[1] == "OK") {
      event.type = LbEvent::Type::SentOk;
      return true;
    }
    if (words[1] == "ERROR") {
      event.type = LbEvent::Type::SentError;
      event.text = RestAfterWords(line, 2);
      return true;
    }
    return false;
  }
  if (key == "VERSION") {
    event.type = LbEvent::Type::Version;
    event.text = RestAfterWords(line, 1);
    return true;
  }
  return false;
}

void LbLineDecoder::Feed(const char* data, size_t size, std::vector<LbEvent>& events) {
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    // CR LF yields an empty line between the two, which decodes to nothing.
    if (c == '\r' || c == '\n') {
      LbEvent event;
      // line_ and skipping_ carry a partial line over to the next Feed call.
      if (!skipping_ && DecodeLbLine(line_, event)) events.push_back(std::move(event));
      line_.clear();
      skipping_ = false;
    } else if (!skipping_) {
      // A line longer than kMaxLine is dropped whole: what was gathered is cleared and the rest is
      // skipped until the next line end.
      if (line_.size() < kMaxLine) {
        line_ += c;
      } else {
        line_.clear();
        skipping_ = true;
      }
    }
  }
}

bool TakeLbEvents(const std::vector<LbEvent>& events, bool wanted,
                  const std::function<void(const uint8_t*, size_t)>& deliver, std::string& reason,
                  const std::function<void(const std::string&)>& notice) {
  bool any = false;
  for (const LbEvent& e : events) {
    switch (e.type) {
      case LbEvent::Type::Receive:
        // With wanted false, received messages are consumed and dropped.
        if (wanted) {
          deliver(e.bytes.data(), e.bytes.size());
          any = true;
        }
        break;
      case LbEvent::Type::SentError:
        // A later SENT ERROR in the same batch replaces an earlier reason.
        reason = e.text.empty() ? std::string("SENT ERROR") : e.text;
        if (notice) notice("SENT ERROR " + e.text);
        break;
      case LbEvent::Type::Version:
        if (notice) notice("VERSION " + e.text);
        break;
      case LbEvent::Type::SentOk:
      case LbEvent::Type::Send:
        break;
    }
  }
  // True only when at least one message was delivered.
  return any;
}

}  // namespace ve2
