// The link as the commands use it: the port, the clock, and the receive
// and send state of one session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "loconet/message.h"
#include "loconet/receive.h"
#include "platform/clock.h"
#include "platform/serialport.h"

namespace ve2 {

inline constexpr double kReplyLimit = 2.0;  // seconds

// What the line showed in this run, for the advice after a failure.
struct LineSeen {
  bool echo = false;        // a message of ours came back: an interface is there
  bool answer = false;      // the device answered
  bool bootLoader = false;  // a processor entered its boot loader, or waited in it
};

struct Link {
  Link(Clock& c, SerialPort& p) : clock(c), port(p) {
    port.SetReceiver([this](const uint8_t* data, size_t size) { Comm1_OnComm(rx, data, size, &received_); });
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() { port.SetReceiver(nullptr); }

  Clock& clock;
  SerialPort& port;
  RxState rx;
  OutMsg tx;
  // Every message sent and received: the trace of the headless program,
  // the window's log file, the tests' recordings.
  MessageTap Trace;

  // Why the step that ended the update failed, as the port tells it (a
  // refused connection, a message the server would not send); empty when
  // the port gives no reason. The port's reason belongs to the message
  // last sent, so what is sent after a failure, or a failure that was
  // ignored, must not decide it: see IgnoredFailure.
  std::string FailReason() const { return heldReason ? *heldReason : port.ErrorText(); }
  // Set while the port's reason belongs to an ignored message; dropped by
  // the next message sent.
  std::optional<std::string> heldReason;

  LineSeen seen;
  // The message last sent, to tell its echo from the device's answers.
  std::vector<uint8_t> lastSent;
  // The reply limit of the count and opcode waits; the check of the line
  // waits less, since it changes nothing and must be quick.
  double replyLimit = kReplyLimit;

 private:
  friend void SendLnMessage(Link& link, int n, int16_t& ErrCode);
  void Received(const uint8_t* bytes, size_t size);
  bool echoed_ = false;  // the message last sent came back
  MessageTap received_ = [this](bool, const uint8_t* bytes, size_t size) { Received(bytes, size); };
};

// For the life of this object failures are ignored on purpose (an exit
// command after a failed step, a prepare command whose answer is not
// judged): afterwards the link's reason is the one it had before, until
// the next message.
class IgnoredFailure {
 public:
  explicit IgnoredFailure(Link& link) : link_(link), reason_(link.FailReason()) {}
  IgnoredFailure(const IgnoredFailure&) = delete;
  IgnoredFailure& operator=(const IgnoredFailure&) = delete;
  ~IgnoredFailure() { link_.heldReason = std::move(reason_); }

 private:
  Link& link_;
  std::string reason_;
};

// Sends TxMsg[0..n] of the link with its checksum (see the port-level
// SendLnMessage) and shows it to the trace; after a stop request nothing
// (101).
void SendLnMessage(Link& link, int n, int16_t& ErrCode);

// Count wait: the echo of the program's own message and the answer, i.e.
// until at least two messages have arrived since RxSlot was set to 0; at
// most the link's reply limit.
bool CountWait(Link& link);

// Opcode wait: until a message with opcode WaitOpc has arrived.
bool OpcodeWait(Link& link);

// Sets RxSlot to 0, sends TxMsg[0..n] and waits for the echo and the answer.
// ErrCode: 101 when the send failed but two messages came all the same,
// 102 when they did not come in time.
void SendAndCountWait(Link& link, int n, int16_t& ErrCode);

}  // namespace ve2
