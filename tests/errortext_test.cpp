/*
 * Checks that UpdateErrorPrompt builds a three-line prompt joined by carriage returns from a step
 * text and an error code. The first line is the step text unchanged, followed by a group text and
 * a detail text chosen by the code. The table pins both texts for each listed code. Unlisted codes
 * such as 0, 9998 and -1106 leave both texts empty, but both separators stay.
 */
#include "app/errortext.h"

#include <gtest/gtest.h>

namespace ve2 {
namespace {

// One expected prompt for code: group and detail are the second and third lines, and an empty
// string means that line stays empty.
struct PromptCase {
  int32_t code;
  const char* group;
  const char* detail;
};

// Codes ending in the same digits can share a detail across groups: 102, 3102 and 21102 all give
// "keine Antwort von der Zentrale". Listing each code catches a changed text in any one group.
TEST(UpdateErrorPrompt, GroupAndDetailOfEveryCodeInUse) {
  const PromptCase cases[] = {
      {20040, "Open ComPort:", "Port kann nicht geöffnet werden"},
      {2000, "Flash write:", ""},
      {10102, "", "keine Antwort von der Zentrale"},
      {106, "", "LocoNet Message wurde nicht quitiert"},
      {32501, "Update SPU:", "Update nicht möglich!!"},
      {31501, "Update KPU:", "Update nicht möglich!!"},
      {21102, "Read Serial Number:", "keine Antwort von der Zentrale"},
      {24150, "Öffnen *.ZRU File:", "Fehler beim öffnen der Datei"},
      {23121, "Write SO:", "SO falsch geschrieben"},
      {23120, "Write SO:", "Lack Fail"},
      {22102, "Read SO:", "keine Antwort von der Zentrale"},
      {8103, "SPU im Bootloader Modus:", "LocoNet-Message konnte nicht gesendet werden"},
      {8999, "SPU im Bootloader Modus:", "Aktivität konnte nicht beendet werden!"},
      {3105, "Enter Boot Loader:", "Boot Loader kann nicht gestartet werden"},
      {4106, "Exit Boot Loader:", "LocoNet Message wurde nicht quitiert"},
      {5101, "Prepare Boot Loader:", "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
      {1106, "Flash Data load:", "LocoNet Message wurde nicht quitiert"},
      {6104, "SerienNo.:", "Sie können das LocoNet-Interface nur mit Comport 1 oder Comport 2 benutzen"},
      {7020, "Load Data:", "Updatefile falsch"},
      {7030, "Load Data:", "Blockfehler"},
      {201, "", "SPU startet nicht"},
      {202, "", "KPU startet nicht"},
      {101, "", "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
      {102, "", "keine Antwort von der Zentrale"},
      {2106, "Flash write:", "LocoNet Message wurde nicht quitiert"},
      {3101, "Enter Boot Loader:", "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
      {3102, "Enter Boot Loader:", "keine Antwort von der Zentrale"},
      {3106, "Enter Boot Loader:", "LocoNet Message wurde nicht quitiert"},
      {4101, "Exit Boot Loader:", "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
      {4102, "Exit Boot Loader:", "keine Antwort von der Zentrale"},
      {5102, "Prepare Boot Loader:", "keine Antwort von der Zentrale"},
      {5106, "Prepare Boot Loader:", "LocoNet Message wurde nicht quitiert"},
      {10101, "", "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
      {11102, "", "keine Antwort von der Zentrale"},
      {11106, "", "LocoNet Message wurde nicht quitiert"},
      {21101, "Read Serial Number:", "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
      {21106, "Read Serial Number:", "LocoNet Message wurde nicht quitiert"},
      {23102, "Write SO:", "keine Antwort von der Zentrale"},
      // The data-flash step's codes lie above 32767.
      {33150, "Update Datenflash:", "Fehler beim öffnen der Datei"},
      {33030, "Update Datenflash:", "Blockfehler"},
      {32502, "Update SPU:", "Keine SPU-Datei für diese Seriennummer"},
      {0, "", ""},
      {9998, "", ""},
      {-1106, "", ""},
  };
  // A fixed step text isolates the two lines that depend on the code, so 7030 must give
  // "Schritt\rLoad Data:\rBlockfehler". Streaming the code names the failing row in the message.
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateErrorPrompt("Schritt", c.code), std::string("Schritt\r") + c.group + "\r" + c.detail)
        << c.code;
  }
}

// The step line is copied as given, non-ASCII letters included. With an empty step the prompt
// still opens with a carriage return, so the group stays on the second line.
TEST(UpdateErrorPrompt, StepLineAsGivenAndEmptyWhenNoStepWasShown) {
  EXPECT_EQ(UpdateErrorPrompt("Seriennummer lesen", 21102),
            "Seriennummer lesen\rRead Serial Number:\rkeine Antwort von der Zentrale");
  EXPECT_EQ(UpdateErrorPrompt("", 24150), "\rÖffnen *.ZRU File:\rFehler beim öffnen der Datei");
}

}  // namespace
}  // namespace ve2
