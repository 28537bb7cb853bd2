/*
 * Picks one line of advice after a failed update by testing the code and what the line showed in a
 * fixed order, where the first match wins: the port-open code, file codes, package codes, a lost
 * port, then how far the device answered. LineFailure decides only the last case, for a device
 * that did answer.
 */
#include "app/advice.h"

#include "app/texts.h"
#include "app/updatesequence.h"
#include "loconet/comport.h"
#include "updatefile/updfile.h"

namespace ve2 {
namespace {

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// A step that got no answer or a wrong one: the line or the device, not
// the package.
bool LineFailure(int32_t code) {
  // Only the last three digits count, so the same detail matches under any group: 7101 and 33101
  // both give true.
  switch (code % 1000) {
    case 101: case 102: case 103: case 105: case 106: case 201: case 202: case 999:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string UpdateAdvice(int32_t code, const std::string& reason, const LineSeen& seen, AdviceFor who) {
  const bool window = who == AdviceFor::Window;
  const int32_t group = code / 1000, detail = code % 1000;
  if (code == kErrOpenPort) return T(window ? Tx::AdvicePortWindow : Tx::AdvicePortCli);
  if (group == 24) return T(window ? Tx::AdviceFileWindow : Tx::AdviceFileCli);
  if ((group == 7 || group == 33) && (detail == 20 || detail == 30 || detail == 150))
    return T(Tx::AdvicePackage, {window ? T(Tx::AdvicePackageCheckWindow) : "ve2upd-cli --check"});
  // The port-lost text is built with an empty argument so that its fixed head can be matched
  // against the start of reason.
  if (StartsWith(reason, T(Tx::PortLost, {""})))
    return T(seen.bootLoader ? Tx::AdviceReplugInBootLoaders : Tx::AdviceReplugNothingChanged);
  if (!seen.echo && !seen.answer)
    return T(Tx::AdviceNoEcho) + " " + T(window ? Tx::AdviceCheckSettingsWindow : Tx::AdviceCheckSettingsCli);
  if (!seen.answer) return T(Tx::AdviceEchoOnly);
  if (!seen.bootLoader) return T(Tx::AdviceNothingWritten);
  if (LineFailure(code)) return T(Tx::AdviceStaysInBootLoaders);
  return {};
}

}  // namespace ve2
