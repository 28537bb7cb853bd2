// "Start Update": the whole update of the device, one plain function over a
// session, shared by the window program, the headless program and the tests.
#pragma once

#include <cstdint>
#include <string>

#include "session/session.h"
#include "settings/settings.h"

namespace ve2 {

inline constexpr int32_t kErrNoSpuRow = 32502;  // no "SPU" row holds the serial number
inline constexpr int32_t kErrSpuThirdTry = 32501;
inline constexpr int32_t kErrKpuThirdTry = 31501;
inline constexpr int32_t kErrSoReadBack = 23121;

enum class UpdateEnd { Done, Failed, CutOff };

struct UpdateResult {
  UpdateEnd end = UpdateEnd::Done;
  int32_t code = 0;     // Failed: the code shown in the error box
  double minutes = 0;   // Done: elapsed minutes, rounded to one decimal
  std::string reason;   // Failed: the line naming the cause, when there is one
  LineSeen seen;        // what the line showed in the run
};

// Updates the device with the update file s.UpdFileName and the files it
// names (beside it, else in s.AppPath), over the port that ComPortNr names, run with line. Reports only
// through s.view: the step texts and the result line in the status line,
// progress, the serial number, the error box, the lock of "Start Update".
// The port is closed at both ends. A stop request on the session's clock
// ends the update at its next wait as CutOff, without an error box: what
// was written stays, and a new update completes it.
UpdateResult Update_But_Click(Session& s, const ComPortValue& ComPortNr, const LineSettings& line);
// The same at 115200 baud without handshake.
UpdateResult Update_But_Click(Session& s, const ComPortValue& ComPortNr);

// Elapsed seconds as minutes rounded to one decimal, ties to even.
double ElapsedMinutes(double seconds);
// " *** Fertig ***  " + the number text of minutes + "min".
std::string DoneText(double minutes);

}  // namespace ve2
