// The line protocol of LocoNet over TCP: the client sends "SEND" and a hex
// dump of a message, the server answers with "RECEIVE" lines for every
// message on the bus (the client's own included), "SENT OK" or
// "SENT ERROR reason" after each send, and "VERSION text" on connect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ve2 {

constexpr uint16_t kLbDefaultPort = 1234;
constexpr const char kLbPortPrefix[] = "tcp:";

// Whether a port text names a LocoNet-over-TCP server ("tcp:HOST[:PORT]").
bool IsTcpPortName(const std::string& name);
// Host and port of "tcp:HOST[:PORT]" ("tcp:[v6addr]:PORT" for IPv6); false
// when the text is no such name or the port is not 1..65535.
bool ParseTcpPortName(const std::string& name, std::string& host, uint16_t& port);

// "SEND ED 0F 01 ...\r\n".
std::string LbSendLine(const uint8_t* data, size_t size);
// "RECEIVE B4 6D 7F 59\r\n".
std::string LbReceiveLine(const uint8_t* data, size_t size);

struct LbEvent {
  enum class Type { Receive, Send, SentOk, SentError, Version };
  Type type;
  std::vector<uint8_t> bytes;  // Receive, Send
  std::string text;            // SentError: the reason; Version: the text
  bool operator==(const LbEvent&) const = default;
};

// Splits the incoming text into lines and lines into events. Lines end
// with CR or LF; empty lines, unknown tokens and hex dumps that do not
// parse are skipped.
class LbLineDecoder {
 public:
  void Feed(const char* data, size_t size, std::vector<LbEvent>& events);
  void Reset() {
    line_.clear();
    skipping_ = false;
  }
  // Throws away the line begun so far: the rest of it, when it comes, is
  // skipped up to its end, so that it cannot pass for a line of its own.
  void DropPartialLine() {
    if (!line_.empty()) skipping_ = true;
    line_.clear();
  }

 private:
  std::string line_;
  bool skipping_ = false;  // up to the next line end: a line too long to be one of ours, or dropped
};

// The event of one line without its end; false for lines to skip.
bool DecodeLbLine(const std::string& line, LbEvent& event);

// What a client port does with the server's events, whatever its socket:
// bus messages go to deliver (when wanted), a refusal becomes the reason of
// the message it answers, refusals and the server's version go to notice.
// True when a message was handed on.
bool TakeLbEvents(const std::vector<LbEvent>& events, bool wanted,
                  const std::function<void(const uint8_t*, size_t)>& deliver, std::string& reason,
                  const std::function<void(const std::string&)>& notice);

}  // namespace ve2
