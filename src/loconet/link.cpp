#include "loconet/link.h"

#include <algorithm>

namespace ve2 {

bool CountWait(Link& link) {
  // At least two: a message that follows the answer may come in the same
  // read. The answer stays in slot 1.
  return WaitUntil(link.clock, link.replyLimit, [&link] { return link.rx.RxSlot >= 2; });
}

bool OpcodeWait(Link& link) {
  return WaitUntil(link.clock, link.replyLimit, [&link] { return link.rx.ReplyFlag; });
}

void Link::Received(const uint8_t* bytes, size_t size) {
  // The first copy of the message sent is the interface's echo; an answer
  // may look the same (an SO read of 0), but comes after it.
  if (!echoed_ && size == lastSent.size() && std::equal(bytes, bytes + size, lastSent.begin())) {
    seen.echo = echoed_ = true;
  } else if (size > 0) {
    // What the device sends: acknowledgements, its boot-loader and option
    // messages, the KPU's request after a restart. Other traffic on the
    // bus says nothing of the device.
    const uint8_t opc = bytes[0];
    if (opc == kOpcLongAck || opc == kOpcPeerXfer || opc == kOpcBootMsg || opc == 0xBB) seen.answer = true;
  }
  if (Trace) Trace(false, bytes, size);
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
  link.lastSent.clear();
  link.echoed_ = false;
  if (n < 0 || n + 1 >= static_cast<int>(link.tx.TxMsg.size())) return;
  for (int i = 0; i <= n; ++i) link.lastSent.push_back(static_cast<uint8_t>(link.tx.TxMsg[i]));
  link.lastSent.push_back(LnChecksum(link.tx.TxMsg.data(), n));
  if (link.Trace) link.Trace(true, link.lastSent.data(), link.lastSent.size());
}

void SendAndCountWait(Link& link, int n, int16_t& ErrCode) {
  link.rx.RxSlot = 0;
  SendLnMessage(link, n, ErrCode);
  if (!CountWait(link)) ErrCode = kErrNoAnswer;
}

}  // namespace ve2
