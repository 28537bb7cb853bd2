#include "loconet/link.h"

namespace ve2 {

bool CountWait(Link& link, double limit) {
  // At least two: a message that follows the answer may come in the same
  // read. The answer stays in slot 1.
  return WaitUntil(link.clock, limit, [&link] { return link.rx.RxSlot >= 2; });
}

bool OpcodeWait(Link& link, double limit) {
  return WaitUntil(link.clock, limit, [&link] { return link.rx.ReplyFlag; });
}

void SendLnMessage(Link& link, int n, int16_t& ErrCode) {
  // Cut off: what follows a stop request (the next block, a display text)
  // stays off the line; the update ends at its next check.
  if (link.clock.StopRequested()) {
    ErrCode = kErrNotSent;
    return;
  }
  link.heldReason.reset();  // a new message: the port's reason is its own
  SendLnMessage(link.port, link.tx, n, ErrCode);
  // The trace shows the message also when the send failed; the failure
  // follows in its step's code.
  if (!link.Trace || n < 0 || n + 1 >= static_cast<int>(link.tx.TxMsg.size())) return;
  uint8_t bytes[64];
  for (int i = 0; i <= n; ++i) bytes[i] = static_cast<uint8_t>(link.tx.TxMsg[i]);
  bytes[n + 1] = LnChecksum(link.tx.TxMsg.data(), n);
  link.Trace(true, bytes, static_cast<size_t>(n) + 2);
}

void SendAndCountWait(Link& link, int n, int16_t& ErrCode) {
  link.rx.RxSlot = 0;
  SendLnMessage(link, n, ErrCode);
  if (!CountWait(link)) ErrCode = kErrNoAnswer;
}

}  // namespace ve2
