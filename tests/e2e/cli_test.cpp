// The headless program's command line, its choice of the update file and
// its output, without a port and on a clock the test sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "../tempdir.h"
#include "app/cli/cliargs.h"
#include "app/cli/cliview.h"

namespace ve2::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One row of the ParseArgs table: the arguments, the expected action, the options a successful
// parse must yield, and for usage errors a part of the message.
struct ArgsCase {
  std::vector<std::string> args;
  Action action;
  // Expected parsed values, std::nullopt where the option is absent; compared only when the action
  // is not UsageError.
  std::optional<std::string> dir, port, file;
  bool trace;
  // Checked with HasSubstr only for UsageError rows; the other rows carry "" and it is never read
  // for them.
  const char* error;  // part of the message for a usage error
};

TEST(CliArgs, OptionsValuesAndMistakes) {
  // A short name, so the rows for absent options stay readable.
  const std::nullopt_t none = std::nullopt;
  // The parse goes left to right, so order decides several rows. "--help --bogus" gives Help,
  // while "--bogus --help" gives a usage error, and "--version x" gives Version with the earlier
  // --trace still set. After "--" any further argument is unexpected. A value starting with "--"
  // is refused, even after "=", while a single dash may start a value. "--dir=a=b" splits at the
  // first "=" only.
  const ArgsCase cases[] = {
      {{}, Action::Run, none, none, none, false, ""},
      {{"--dir", "D", "--port", "/dev/ttyUSB0", "--file", "VE2_0204.ZRU", "--trace"}, Action::Run, "D", "/dev/ttyUSB0",
       "VE2_0204.ZRU", true, ""},
      {{"--port=5", "--dir=a=b"}, Action::Run, "a=b", "5", none, false, ""},
      {{"--trace", "--", }, Action::Run, none, none, none, true, ""},
      {{"-h"}, Action::Help, none, none, none, false, ""},
      {{"--help", "--bogus"}, Action::Help, none, none, none, false, ""},
      {{"--trace", "--version", "x"}, Action::Version, none, none, none, true, ""},
      {{"--bogus", "--help"}, Action::UsageError, none, none, none, false, "unbekannte Option: --bogus"},
      {{"--dir"}, Action::UsageError, none, none, none, false, "--dir braucht einen Wert"},
      {{"--port="}, Action::UsageError, none, none, none, false, "--port braucht einen Wert"},
      {{"--file", ""}, Action::UsageError, none, none, none, false, "--file braucht einen Wert"},
      {{"--port", "3", "--port=4"}, Action::UsageError, none, none, none, false, "--port ist doppelt"},
      {{"VE2_0204.ZRU"}, Action::UsageError, none, none, none, false, "unerwartetes Argument: VE2_0204.ZRU"},
      {{"-"}, Action::UsageError, none, none, none, false, "unerwartetes Argument: -"},
      {{"--", "--trace"}, Action::UsageError, none, none, none, false, "unerwartetes Argument: --trace"},
      {{"--trace=yes"}, Action::UsageError, none, none, none, false, "--trace nimmt keinen Wert"},
      {{"-p", "3"}, Action::UsageError, none, none, none, false, "unbekannte Option: -p"},
      // A forgotten value: the next option is not taken in its place.
      {{"--port", "--trace"}, Action::UsageError, none, none, none, false,
       "--port braucht einen Wert, nicht die Option --trace"},
      {{"--dir", "--check"}, Action::UsageError, none, none, none, false, "--dir braucht einen Wert"},
      {{"--file", "--dir", "D"}, Action::UsageError, none, none, none, false, "--file braucht einen Wert"},
      {{"--dir=--trace"}, Action::UsageError, none, none, none, false, "--dir braucht einen Wert"},
      {{"--port", "--"}, Action::UsageError, none, none, none, false, "--port braucht einen Wert"},
      // One dash is no option of ours, so a name may begin with it.
      {{"--port", "-x", "--dir", "./--d"}, Action::Run, "./--d", "-x", none, false, ""},
      // The language was chosen before the parse; the parse only checks it.
      {{"--lang", "en", "--trace"}, Action::Run, none, none, none, true, ""},
      {{"--lang=de"}, Action::Run, none, none, none, false, ""},
      {{"--lang", "fr"}, Action::UsageError, none, none, none, false, "--lang braucht de oder en: fr"},
      {{"--lang"}, Action::UsageError, none, none, none, false, "--lang braucht einen Wert"},
      {{"--lang", "de", "--lang=en"}, Action::UsageError, none, none, none, false, "--lang ist doppelt"},
  };
  for (const ArgsCase& c : cases) {
    std::string shown;
    // Each argument is quoted, so an empty one, as in the "--file ''" row, is visible in the
    // failure trace.
    for (const auto& a : c.args) shown += " '" + a + "'";
    SCOPED_TRACE(shown);
    const Parsed p = ParseArgs(c.args);
    EXPECT_EQ(p.action, c.action);
    // A usage error leaves the options unchecked; only the message matters, and the loop moves on
    // to the next row.
    if (c.action == Action::UsageError) {
      EXPECT_THAT(p.error, HasSubstr(c.error));
      continue;
    }
    // For Run, Help and Version, the options parsed before the deciding argument must match, e.g.
    // trace is true in the "--trace --version x" row.
    EXPECT_EQ(p.options.dir, c.dir);
    EXPECT_EQ(p.options.port, c.port);
    EXPECT_EQ(p.options.file, c.file);
    EXPECT_EQ(p.options.trace, c.trace);
  }
}

TEST(CliArgs, RateAndHandshakeOfTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> baud;
    bool rtscts;
    const char* error;  // empty: no usage error
  };
  // --rtscts is valid only together with --baud, in either order. --baud takes a positive whole
  // number; 0, a word, a negative number, a fraction and 999999999999 are all refused with the
  // same message.
  const Case cases[] = {
      {{}, std::nullopt, false, ""},
      {{"--baud", "57600"}, 57600, false, ""},
      {{"--baud=19200", "--rtscts"}, 19200, true, ""},
      {{"--rtscts", "--baud", "57600"}, 57600, true, ""},
      {{"--rtscts"}, std::nullopt, false, "--rtscts nur zusammen mit --baud"},
      {{"--baud"}, std::nullopt, false, "--baud braucht einen Wert"},
      {{"--baud", "0"}, std::nullopt, false, "--baud braucht eine Baudrate"},
      {{"--baud", "fast"}, std::nullopt, false, "--baud braucht eine Baudrate"},
      {{"--baud", "-9600"}, std::nullopt, false, "--baud braucht eine Baudrate"},
      {{"--baud", "57600.5"}, std::nullopt, false, "--baud braucht eine Baudrate"},
      {{"--baud", "999999999999"}, std::nullopt, false, "--baud braucht eine Baudrate"},
      {{"--baud", "9600", "--baud", "19200"}, std::nullopt, false, "--baud ist doppelt"},
      {{"--rtscts=1", "--baud", "9600"}, std::nullopt, false, "--rtscts nimmt keinen Wert"},
      {{"--baud", "--rtscts"}, std::nullopt, false, "--baud braucht einen Wert, nicht die Option --rtscts"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " '" + a + "'";
    SCOPED_TRACE(shown);
    const Parsed p = ParseArgs(c.args);
    // An empty error string marks a row that must parse to Run.
    if (*c.error) {
      EXPECT_EQ(p.action, Action::UsageError);
      EXPECT_THAT(p.error, HasSubstr(c.error));
      continue;
    }
    // On failure the parser's message is printed alongside.
    EXPECT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.options.baud, c.baud);
    EXPECT_EQ(p.options.rtscts, c.rtscts);
  }
  // --list-ports decides the action before the later unknown option is seen, as --help does.
  EXPECT_EQ(ParseArgs({"--list-ports", "--bogus"}).action, Action::ListPorts);
  for (const char* option : {"--baud N", "--rtscts", "--list-ports"}) EXPECT_THAT(HelpText(), HasSubstr(option));
}

TEST(CliView, ReasonHandedWithTheErrorFollowsItsLinesOnce) {
  std::ostringstream out;
  // Not a terminal, and a clock fixed at 0: only the error text is under test here.
  CliView view(out, false, [] { return 0.0; });
  // The prompt's carriage returns become line breaks, and the reason handed in follows the last
  // prompt line as one more line.
  view.ShowUpdateError(7030, "Update KPU\rLoad Data:\rBlockfehler", "KPU-Image \\kpu.bin: endet in einem Datensatz");
  EXPECT_EQ(out.str(), "Fehler beim Update (7030)\nUpdate KPU\nLoad Data:\nBlockfehler\n"
                       "KPU-Image \\kpu.bin: endet in einem Datensatz\n");
  out.str("");
  // A prompt starting with "\r" keeps its empty first line after the header.
  view.ShowUpdateError(20040, "\rOpen ComPort:\rPort kann nicht geöffnet werden", "Connection refused");
  EXPECT_EQ(out.str(), "Fehler beim Update (20040)\n\nOpen ComPort:\nPort kann nicht geöffnet werden\nConnection refused\n");
  // No reason: the lines alone.
  out.str("");
  view.ShowUpdateError(20040, "\rOpen ComPort:\rPort kann nicht geöffnet werden", "");
  EXPECT_EQ(out.str(), "Fehler beim Update (20040)\n\nOpen ComPort:\nPort kann nicht geöffnet werden\n");
}

TEST(CliArgs, CheckIsAFlag) {
  // --check takes no value, so the "--file" after it is still parsed as an option of its own.
  const Parsed p = ParseArgs({"--dir", "D", "--check", "--file", "X.ZRU"});
  EXPECT_EQ(p.action, Action::Run);
  EXPECT_TRUE(p.options.check);
  EXPECT_EQ(p.options.file, "X.ZRU");
  EXPECT_FALSE(ParseArgs({"--trace"}).options.check);
  const Parsed valued = ParseArgs({"--check=yes"});
  EXPECT_EQ(valued.action, Action::UsageError);
  EXPECT_THAT(valued.error, HasSubstr("--check nimmt keinen Wert"));
  // The trailing space requires --check to stand as a whole option name in the help, not only as
  // the start of a longer one.
  EXPECT_THAT(HelpText(), HasSubstr("--check "));
}

TEST(CliArgs, VersionAndHelp) {
  EXPECT_EQ(VersionText(), "ve2upd-cli 1.3.1");
  EXPECT_THAT(UsageText(), HasSubstr("ve2upd-cli [--dir DIR] [--port PORT] [--file FILE.ZRU] [--trace]"));
  for (const char* option : {"--dir DIR", "--port PORT", "--file FILE.ZRU", "--trace", "--help", "--version"})
    EXPECT_THAT(HelpText(), HasSubstr(option));
}

TEST(CliArgs, UpdateFileOfTheRun) {
  // Both folders hold VE2_0104.ZRU, so the path that comes back shows which folder is searched
  // first.
  test::TempDir dir, cwd;
  dir.Write("VE2_0104.ZRU", "");
  dir.Write("VE2_0110.ZRU", "");
  cwd.Write("MINE.ZRU", "");
  cwd.Write("VE2_0104.ZRU", "");
  // d is passed as the program folder and c as the current folder, the first and third arguments
  // of ChooseUpdateFile.
  const auto d = dir.path(), c = cwd.path();

  // Without a name, VE2_0110.ZRU is picked over VE2_0104.ZRU. A bare name is looked for in the
  // current folder, then in the program folder. A name with a folder part is taken relative to the
  // current folder only, and an absolute path is kept as it is.
  struct Case {
    std::optional<std::string> file;
    std::string expected;
  } cases[] = {
      {std::nullopt, (d / "VE2_0110.ZRU").string()},  // the newest
      {"MINE.ZRU", (c / "MINE.ZRU").string()},        // relative to the current folder
      {"VE2_0110.ZRU", (d / "VE2_0110.ZRU").string()},  // a bare name from the program folder
      {"VE2_0104.ZRU", (c / "VE2_0104.ZRU").string()},  // the current folder first
      {(d / "VE2_0104.ZRU").string(), (d / "VE2_0104.ZRU").string()},
      // Found nowhere: kept, so that reading it fails; a path is not looked
      // up in the program folder.
      {"NONE.ZRU", (c / "NONE.ZRU").string()},
      {"sub/VE2_0110.ZRU", (c / "sub/VE2_0110.ZRU").string()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file.value_or("(none)"));
    EXPECT_EQ(ChooseUpdateFile(d, k.file, c), k.expected);
  }
  test::TempDir empty;
  // With no update file in the program folder and none named, the result is the empty string.
  EXPECT_EQ(ChooseUpdateFile(empty.path(), std::nullopt, c), "");
}

TEST(CliOutput, TimeLeftAtThePaceSinceTheBarBegan) {
  // Arguments as these cases use them: the percent and the time when the bar began, then the
  // percent and the time now. Here 25 points in 10 s leaves 75 points at that pace, which is 30 s.
  EXPECT_EQ(SecondsLeft(0, 100, 25, 110), 30.0);
  // Counted from where the bar stood when it began, not from 0.
  EXPECT_EQ(SecondsLeft(20, 0, 60, 8), 8.0);
  EXPECT_EQ(SecondsLeft(0, 0, 100, 50), 0.0);
  EXPECT_EQ(SecondsLeft(0, 0, 0, 5), std::nullopt);    // no step yet
  EXPECT_EQ(SecondsLeft(10, 2, 40, 2), std::nullopt);  // no time yet
}

TEST(CliOutput, ProgressLine) {
  // The bar is 30 characters wide, with percent·30/100 signs rounded down: 50 % gives 15 and 99 %
  // gives 29. Elapsed time drops its fraction, so 12.5 s shows as 0:12, and a missing estimate
  // shows as -:--.
  EXPECT_EQ(ProgressLine(0, 0, std::nullopt),
            "[                              ]   0%  0:00 vergangen, noch ca. -:--");
  EXPECT_EQ(ProgressLine(50, 12.5, 12.5),
            "[===============               ]  50%  0:12 vergangen, noch ca. 0:12");
  EXPECT_EQ(ProgressLine(99, 99, 1), "[============================= ]  99%  1:39 vergangen, noch ca. 0:01");
  // 754 s is 12 minutes 34 seconds; the minutes are not padded.
  EXPECT_EQ(ProgressLine(100, 754, 0),
            "[==============================] 100%  12:34 vergangen, noch ca. 0:00");
}

TEST(CliOutput, ErrorLinesSplitThePromptAtCarriageReturns) {
  EXPECT_THAT(ErrorLines(21102, "Seriennummer lesen\rRead Serial Number:\rkeine Antwort von der Zentrale"),
              ElementsAre("Fehler beim Update (21102)", "Seriennummer lesen", "Read Serial Number:",
                          "keine Antwort von der Zentrale"));
  // A failure before the first step and a code without texts keep their empty lines.
  EXPECT_THAT(ErrorLines(24150, "\r\xC3\x96" "ffnen *.ZRU File:\rFehler beim \xC3\xB6" "ffnen der Datei"),
              ElementsAre("Fehler beim Update (24150)", "", "Öffnen *.ZRU File:", "Fehler beim öffnen der Datei"));
  // Empty parts, trailing ones included, stay as empty lines, so the number of lines follows the
  // number of separators.
  EXPECT_THAT(ErrorLines(-7, "Update KPU\r\r"), ElementsAre("Fehler beim Update (-7)", "Update KPU", "", ""));
}

// The view on a clock the test sets, writing into a string.
struct ViewFixture {
  // The clock lambda reads now through this, so a test moves time by assigning to now. out and now
  // are declared before view, so they are built before view takes them.
  explicit ViewFixture(bool terminal) : view(out, terminal, [this] { return now; }) {}

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    // getline drops each newline; text after the last newline, such as a bar still being drawn,
    // still becomes the last line.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::ostringstream out;
  double now = 0;
  CliView view;
};

TEST(CliOutput, WithoutTerminalALinePerTenthAndEachTransferOnItsOwnClock) {
  ViewFixture f(false);
  f.now = 100;
  f.view.ShowStatus("Update KPU");
  // Without a terminal, a line is written only when the percent reaches a higher tenth than the
  // last line's. 5 and 9 print nothing; 10, 20 and 35 print; 35 again does not. 99 prints once,
  // though it passes several tenths, and 100 prints once. Time counts from 100, where the bar
  // showed 0: at 10 % after 10 s, 90 points are left, which is 1:30.
  for (const auto& [t, pct] : std::vector<std::pair<double, int>>{
           {100, 0}, {101, 5}, {101.5, 9}, {110, 10}, {111, 11}, {119, 19}, {120, 20}, {135, 35}, {140, 35},
           {199, 99}, {200, 100}, {201, 100}}) {
    f.now = t;
    f.view.ShowProgress(pct);
  }
  // The next transfer without a step text between: its bar starts at 0.
  f.now = 300;
  // A 0 begins a new bar on its own clock: 50 % at 302 shows 0:02 elapsed and 0:02 left.
  f.view.ShowProgress(0);
  f.now = 302;
  f.view.ShowProgress(50);
  // A step text is printed as its own line. The next 0 % restarts the clock at 400, so 10 % at 401
  // leaves 0:09.
  f.view.ShowStatus("Lade Daten Flash  1");
  f.now = 400;
  f.view.ShowProgress(0);
  f.now = 401;
  f.view.ShowProgress(10);
  EXPECT_THAT(f.Lines(), ElementsAre("Update KPU",
                                     "[===                           ]  10%  0:10 vergangen, noch ca. 1:30",
                                     "[======                        ]  20%  0:20 vergangen, noch ca. 1:20",
                                     "[==========                    ]  35%  0:35 vergangen, noch ca. 1:05",
                                     "[============================= ]  99%  1:39 vergangen, noch ca. 0:01",
                                     "[==============================] 100%  1:40 vergangen, noch ca. 0:00",
                                     "[===============               ]  50%  0:02 vergangen, noch ca. 0:02",
                                     "Lade Daten Flash  1",
                                     "[===                           ]  10%  0:01 vergangen, noch ca. 0:09"));
}

TEST(CliOutput, OnATerminalOneBarRedrawnAtMostTenTimesASecond) {
  ViewFixture f(true);
  f.view.ShowStatus("Update SPU");
  // 101 calls in one second, with at most ten redraws a second, give between 10 and 12 draws.
  for (int pct = 0; pct <= 100; ++pct) {  // one percent every 10 ms
    f.now = pct * 0.01;
    f.view.ShowProgress(pct);
  }
  // Everything after the step text's line is the bar's output.
  const std::string bar = f.out.str().substr(std::string("Update SPU\n").size());
  EXPECT_EQ(bar.find('\n'), std::string::npos) << "the bar stays on its line";
  // Each redraw starts with a carriage return and adds no newline, so counting '\r' counts the
  // draws.
  const auto draws = std::count(bar.begin(), bar.end(), '\r');
  EXPECT_GE(draws, 10);
  EXPECT_LE(draws, 12);
  // The last state, 100 % at 1 s, is the one left on the line.
  EXPECT_THAT(bar, ::testing::EndsWith("\r[==============================] 100%  0:01 vergangen, noch ca. 0:00"));

  // A step text ends the bar's line first.
  f.view.ShowStatus("Update KPU");
  EXPECT_THAT(f.out.str(), ::testing::EndsWith("noch ca. 0:00\nUpdate KPU\n"));
}

TEST(CliOutput, OnATerminalTheBarEndsWithItsLatestStateAndWipesLongerText) {
  ViewFixture f(true);
  f.now = 5000;
  f.view.ShowProgress(0);
  // 3600 s for 1 point means the 99 points left take 356400 s, shown as 99:00:00; hours appear
  // once a time reaches an hour.
  f.now = 8600;  // an hour for 1 %: a long time left
  f.view.ShowProgress(1);
  f.now = 8600.05;
  // This comes 0.05 s after the last draw, within the tenth of a second, so nothing is drawn yet.
  f.view.ShowProgress(37);  // too soon to draw
  // The new transfer first redraws the old bar at 37 % and ends its line. That bar's time left is
  // 63 points at 3600.05 s per 37 points, about 6129 s, shown as 1:42:09.
  f.view.ShowProgress(0);   // the next transfer: the last one's line ends with 37 %
  f.view.Line("Update abgebrochen.");
  const std::string zero = "[                              ]   0%  0:00 vergangen, noch ca. -:--";
  const std::string one = "[                              ]   1%  1:00:00 vergangen, noch ca. 99:00:00";
  const std::string last = "[===========                   ]  37%  1:00:00 vergangen, noch ca. 1:42:09";
  // The final old bar is one character shorter than the 1 % bar before it, so one space clears the
  // leftover character before the newline. Line ends the open 0 % bar with a newline before its
  // own text.
  EXPECT_EQ(f.out.str(), "\r" + zero + "\r" + one + "\r" + last + " \n\r" + zero + "\nUpdate abgebrochen.\n");
}

TEST(CliOutput, SerialNumberOnceAndTheErrorLines) {
  ViewFixture f(false);
  f.view.ShowStatus("Seriennummer lesen");
  f.view.ShowSerialNumber("1202500000");
  // A repeat of the number just shown prints nothing, while a different number prints a new line.
  f.view.ShowSerialNumber("1202500000");  // the next pass reads it again
  f.view.ShowSerialNumber("1202500001");
  // With an empty reason, only the header and the three prompt lines are written.
  f.view.ShowUpdateError(3102, "Gerät in Updatemodus versetzen\rEnter Boot Loader:\rkeine Antwort von der Zentrale", "");
  f.view.ShowStatus(" Fehler beim Update ");
  EXPECT_THAT(f.Lines(), ElementsAre("Seriennummer lesen", "ZR-Seriennr.: 1202500000", "ZR-Seriennr.: 1202500001",
                                     "Fehler beim Update (3102)", "Gerät in Updatemodus versetzen",
                                     "Enter Boot Loader:", "keine Antwort von der Zentrale", " Fehler beim Update "));
}

}  // namespace
}  // namespace ve2::cli
