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

void SendAndCountWait(Link& link, int n, int16_t& ErrCode) {
  link.rx.RxSlot = 0;
  SendLnMessage(link.port, link.tx, n, ErrCode);
  if (!CountWait(link)) ErrCode = kErrNoAnswer;
}

}  // namespace ve2
