#include "app/probe.h"

#include "app/texts.h"
#include "loconet/comport.h"
#include "loconet/message.h"
#include "loconet/options.h"
#include "spu/spucommands.h"

namespace ve2 {
namespace {

// A device answers within milliseconds; the check must be quick.
constexpr double kProbeReplyLimit = 0.5;
// The SPU sends its boot-mode message about twice a second.
constexpr double kBootModeWatch = 1.5;

// SO number read, or none when no proper read answer came: the second
// message may be another one (a boot-mode message of a waiting SPU).
std::optional<int> ProbeSO(Session& s, int16_t number) {
  int16_t value = 0, e = 0;
  ReadSO(s.link, number, value, e);
  if (e != 0) return std::nullopt;
  const auto& a = s.link.rx.RxBuf[1];
  if (a[0] != 0xED || a[1] != 0x0F || a[2] != 0x01 || a[3] != 0x5A || a[4] != 0x52 || a[5] != 0x02) return std::nullopt;
  return value;
}

const std::string& YesNo(bool b) { return T(b ? Tx::Yes : Tx::No); }

}  // namespace

ProbeResult ProbeLine(Session& s, const ComPortValue& ComPortNr, const LineSettings& line) {
  ProbeResult r;
  int16_t e = 0;
  OpenComPort(s.link, ComPortNr, line, e);
  if (e != 0) {
    r.portReason = s.link.port.ErrorText();
    return r;
  }
  r.opened = true;
  s.link.replyLimit = kProbeReplyLimit;
  // First the watch: a waiting SPU's messages would pass for an answer.
  r.spuInBootLoader = SpuWaitsInBootLoader(s, kBootModeWatch);
  if (!s.link.clock.StopRequested()) r.so214 = ProbeSO(s, 214);
  // Nothing came to the first: the second would wait as long for nothing.
  if (r.so214 && !s.link.clock.StopRequested()) r.so215 = ProbeSO(s, 215);
  r.seen = s.link.seen;
  s.link.port.Close();
  return r;
}

std::vector<std::string> ProbeReport(const ProbeResult& r, const std::string& port, const LineSettings& line,
                                     AdviceFor who) {
  std::vector<std::string> out;
  out.push_back(T(Tx::ProbePort, {port, std::to_string(line.baud), line.rtscts ? " RTS/CTS" : ""}));
  if (!r.opened) {
    out.push_back(T(Tx::ProbeOpenedNo, {r.portReason.empty() ? std::string() : " (" + r.portReason + ")"}));
    out.push_back(UpdateAdvice(kErrOpenPort, r.portReason, r.seen, who));
    return out;
  }
  out.push_back(T(Tx::ProbeOpenedYes));
  out.push_back(T(Tx::ProbeEcho, {YesNo(r.seen.echo)}));
  std::string answer = T(Tx::ProbeAnswer, {YesNo(r.Answered())});
  if (r.so214 && r.so215)
    answer += T(Tx::ProbeSoValues, {std::to_string(*r.so214), std::to_string(*r.so215)});
  out.push_back(answer);
  out.push_back(T(Tx::ProbeSpuWaits, {YesNo(r.spuInBootLoader)}));
  // Without an answer, the advice of an update that got none.
  if (!r.seen.answer)
    out.push_back(UpdateAdvice(kErrNoAnswer, "", r.seen, who));
  else if (r.spuInBootLoader)
    out.push_back(T(Tx::ProbeUnfinished));
  else
    out.push_back(T(Tx::ProbeReady));
  return out;
}

}  // namespace ve2
