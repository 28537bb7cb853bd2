// The main window offscreen: what it shows at start-up, the file dialog,
// the end of the program, and updates against the simulated device.
#include "app/gui/mainwin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QKeyEvent>
#include <atomic>

#include "guitest.h"
#include "threadgate.h"
#include "sim/device.h"
#include "sim/samplepackage.h"

namespace ve2 {
namespace {

using test::Child;
using test::LabelText;

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// --- Start-up --------------------------------------------------------------

struct StartCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  const char* version;
  const char* date;
  const char* chosen;  // file name of UpdFileName, "" when empty
  const char* shown = nullptr;  // the file's name shown; nullptr: chosen
  const char* status = "-";    // a broken package says so at once
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, ShowsTheNewestFileAndTheDefaults) {
  const StartCase& c = GetParam();
  test::TempDir dir;
  for (const auto& [name, text] : c.files) dir.Write(name, text);
  MainWin w(dir.path());

  EXPECT_EQ(LabelText(w, "Ver_txt"), c.version);
  EXPECT_EQ(LabelText(w, "Date_txt"), c.date);
  if (*c.chosen)
    EXPECT_EQ(w.UpdFileName(), (dir.path() / c.chosen).string());
  else
    EXPECT_EQ(w.UpdFileName(), "");

  EXPECT_EQ(w.windowTitle().toStdString(), " VE2 Update - Ver.: 1.3.1");
  EXPECT_FALSE(w.windowIcon().isNull());
  EXPECT_EQ(w.windowIcon().availableSizes().value(0), QSize(32, 32));
  EXPECT_EQ(LabelText(w, "ProzTxt"), "0%");
  EXPECT_EQ(Child<QProgressBar>(w, "ProzBalken")->value(), 0);
  EXPECT_EQ(LabelText(w, "InfoTxt"), c.status);
  EXPECT_EQ(LabelText(w, "DateiTxt"), c.shown ? c.shown : c.chosen);
  EXPECT_EQ(LabelText(w, "Seri_Lbl"), "ZR-Seriennr.:");
  EXPECT_EQ(LabelText(w, "SerienTxt"), "  -----");
  EXPECT_EQ(LabelText(w, "ComPortNrTxt"), "3");
  EXPECT_EQ(LabelText(w, "BdRtTxt"), "115200");
  auto* button = Child<QPushButton>(w, "Update_But");
  EXPECT_EQ(button->text(), "Start Update");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(Child<QAction>(w, "Load_menu")->text(), "Datei laden");
  EXPECT_EQ(Child<QAction>(w, "Opt_menu")->text(), "Optionen");
  EXPECT_EQ(Child<QAction>(w, "ende_menu")->text(), "Beenden");
}

const std::string kGood0104 = Lines({"DAT,01.04.2026", "VER,1.04", "SO,1,1"});
const std::string kGood0110 = Lines({"DAT,10.01.2027", "VER,1.10", "SO,1,1"});

INSTANTIATE_TEST_SUITE_P(
    Files, StartUp,
    ::testing::Values(
        StartCase{"NoFile", {{"readme.txt", "x"}}, "- ?? -", "- - -", ""},
        StartCase{"BadFile", {{"VE2_0300.ZRU", "XYZ,,,,,,,,,,,\r\n"}}, " ?? ", "-", "VE2_0300.ZRU",
                  "VE2_0300.ZRU (fehlerhaft)", "Paket fehlerhaft (24150): Update-Datei nicht lesbar"},
        // A package that names nothing to write is judged as it is loaded.
        StartCase{"NothingToWrite", {{"VE2_0104.ZRU", "DAT,01.04.2026\r\nVER,1.04\r\n"}}, "1.04", "01.04.2026",
                  "VE2_0104.ZRU", "VE2_0104.ZRU (fehlerhaft)",
                  "Paket fehlerhaft (24150): Update-Datei nennt nichts zu schreiben: kein KPU-Image, keine SPU-, "
                  "FLH- oder SO-Zeile"},
        // Listed in either order, the greater number in characters 5 to 8 wins.
        StartCase{"NewestOfTwo", {{"VE2_0110.ZRU", kGood0110}, {"VE2_0104.ZRU", kGood0104}}, "1.10", "10.01.2027",
                  "VE2_0110.ZRU"},
        StartCase{"NewestOfTwoOtherOrder", {{"AAA_0104.ZRU", kGood0104}, {"ZZZ_0110.ZRU", kGood0110}}, "1.10",
                  "10.01.2027", "ZZZ_0110.ZRU"}),
    [](const auto& info) { return info.param.name; });

TEST(StartUpSettings, ShowsTheStoredPortAndRate) {
  test::TempDir dir;
  dir.Write("VE2_Upd.INF", "\"/dev/ttyUSB1\"\r\n19200\r\n");
  MainWin w(dir.path());
  EXPECT_EQ(LabelText(w, "ComPortNrTxt"), "/dev/ttyUSB1");
  // Two lines: the fixed mode, whose port runs at 115200 whatever is stored.
  EXPECT_EQ(LabelText(w, "BdRtTxt"), "115200");
}

TEST(StartUpSettings, ShowsTheRateInUseOfEachMode) {
  const std::pair<const char*, const char*> cases[] = {
      {"3\r\n19200\r\n0\r\n", "115200"}, {"3\r\n19200\r\n1\r\n", "19200"}, {"3\r\n57600\r\n2\r\n", "57600"}};
  for (const auto& [file, shown] : cases) {
    test::TempDir dir;
    dir.Write("VE2_Upd.INF", file);
    MainWin w(dir.path());
    EXPECT_EQ(LabelText(w, "BdRtTxt"), shown) << file;
  }
}

// --- What the window shows and the keys --------------------------------------

TEST(Window, NamesTheFileAndElidesALongPortInTheMiddle) {
  test::TempDir dir;
  dir.Write("VE2_0104.ZRU", kGood0104);
  const std::string port = "/dev/serial/by-id/usb-FTDI_LocoNet_Interface_Very_Long_Name_A1B2C3-if00-port0";
  dir.Write("VE2_Upd.INF", "\"" + port + "\"\r\n115200\r\n");
  MainWin w(dir.path());
  w.resize(w.minimumSizeHint());
  w.show();
  ASSERT_TRUE(test::ProcessUntil([&] { return w.isVisible(); }));
  EXPECT_EQ(LabelText(w, "DateiTxt"), "VE2_0104.ZRU");
  EXPECT_EQ(Child<QLabel>(w, "DateiTxt")->toolTip().toStdString(), (dir.path() / "VE2_0104.ZRU").string());
  auto* portLabel = Child<QLabel>(w, "ComPortNrTxt");
  EXPECT_EQ(portLabel->text().toStdString(), port);
  // Too narrow for the whole path: the window does not grow with it, and
  // the tooltip holds the whole text.
  EXPECT_LT(portLabel->width(), portLabel->fontMetrics().horizontalAdvance(portLabel->text()));
  EXPECT_EQ(portLabel->toolTip().toStdString(), port);
}

TEST(Window, KeysOfTheMenuAndTheButton) {
  test::TempDir dir;
  MainWin w(dir.path());
  EXPECT_EQ(Child<QMenu>(w, "Datei_menu")->title(), "&Datei");  // Alt+D
  EXPECT_EQ(Child<QAction>(w, "Load_menu")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(Child<QAction>(w, "ende_menu")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  auto* button = Child<QPushButton>(w, "Update_But");
  EXPECT_TRUE(button->autoDefault());  // Return clicks it while it has focus
  EXPECT_EQ(Child<QAction>(w, "Check_menu")->text(), "Paket prüfen");
}

TEST(Window, PaketPruefenShowsTheReport) {
  test::TempDir dir;
  dir.Write("VE2_0104.ZRU", kGood0104);
  MainWin w(dir.path());
  std::string report;
  test::ModalAnswer modal([&](QWidget* d) {
    report = Child<QPlainTextEdit>(*d, "ReportTxt")->toPlainText().toStdString();
    static_cast<QDialog*>(d)->accept();
  });
  Child<QAction>(w, "Check_menu")->trigger();
  EXPECT_EQ(modal.count, 1);
  EXPECT_THAT(report, ::testing::HasSubstr("VE2_0104.ZRU"));
}

// --- Progress --------------------------------------------------------------

TEST(Progress, BarAndPercentFollowShowProgress) {
  test::TempDir dir;
  MainWin w(dir.path());
  for (int percent : {37, 100, 0}) {
    w.ShowProgress(percent);
    EXPECT_EQ(LabelText(w, "ProzTxt"), std::to_string(percent) + "%");
    EXPECT_EQ(Child<QProgressBar>(w, "ProzBalken")->value(), percent);
  }
}

// --- The file dialog -------------------------------------------------------

class LoadFile : public ::testing::Test {
 protected:
  LoadFile() {
    dir.Write("VE2_0104.ZRU", kGood0104);
    dir.Write("other.ZRU", "XYZ,,,,,,,,,,,\r\n");
    dir.Write("VE2_0099.ZRU", Lines({"DAT,09.09.2009", "VER,0.99"}));
  }
  // Runs "Datei laden"; answer gets the dialog and closes it.
  void Load(MainWin& w, const std::function<void(QFileDialog*)>& answer) {
    test::ModalAnswer modal([&](QWidget* widget) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle().toStdString();
      filters = dialog->nameFilters();
      answer(dialog);
    });
    Child<QAction>(w, "Load_menu")->trigger();
    EXPECT_EQ(modal.count, 1);
  }
  test::TempDir dir;
  std::string title;
  QStringList filters;
};

TEST_F(LoadFile, ChosenFileIsReadAndShown) {
  MainWin w(dir.path());
  const std::string chosen = (dir.path() / "VE2_0099.ZRU").string();
  Load(w, [&](QFileDialog* d) {
    d->selectFile(QString::fromStdString(chosen));
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(title, "Update-File");
  EXPECT_EQ(filters, QStringList{"ZRB Dateien (*.ZRU)"});
  EXPECT_EQ(w.UpdFileName(), chosen);
  EXPECT_EQ(LabelText(w, "Ver_txt"), "0.99");
  EXPECT_EQ(LabelText(w, "Date_txt"), "09.09.2009");
}

TEST_F(LoadFile, ChosenFileThatDoesNotParseShowsQuestionMarksAndStaysChosen) {
  MainWin w(dir.path());
  const std::string chosen = (dir.path() / "other.ZRU").string();
  Load(w, [&](QFileDialog* d) {
    d->selectFile(QString::fromStdString(chosen));
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(w.UpdFileName(), chosen);
  EXPECT_EQ(LabelText(w, "Ver_txt"), " ?? ");
  EXPECT_EQ(LabelText(w, "Date_txt"), "-");
}

TEST_F(LoadFile, CancelKeepsTheFileInUse) {
  MainWin w(dir.path());
  const std::string before = w.UpdFileName();
  ASSERT_EQ(before, (dir.path() / "VE2_0104.ZRU").string());
  Load(w, [](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(w.UpdFileName(), before);
  EXPECT_EQ(LabelText(w, "Ver_txt"), "1.04");
  EXPECT_TRUE(w.isEnabled());
}

TEST(LoadFileNone, CancelWithNoFileShowsDashes) {
  test::TempDir dir;
  MainWin w(dir.path());
  test::ModalAnswer modal([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  Child<QAction>(w, "Load_menu")->trigger();
  EXPECT_EQ(modal.count, 1);
  EXPECT_EQ(w.UpdFileName(), "");
  EXPECT_EQ(LabelText(w, "Ver_txt"), " --- ");
  EXPECT_EQ(LabelText(w, "Date_txt"), "- - -");
}

// --- Ending the program ----------------------------------------------------

TEST(Quit, BeendenAndTheCloseBoxWriteTheSettingsAndEnd) {
  for (const bool closeBox : {false, true}) {
    test::TempDir dir;
    MainWin w(dir.path());
    w.show();
    int quits = 0;
    QObject::connect(&w, &MainWin::QuitRequested, [&] { ++quits; });
    w.settings().ComPortNr = std::string("7");
    if (closeBox)
      w.close();
    else
      Child<QAction>(w, "ende_menu")->trigger();
    EXPECT_EQ(quits, 1) << closeBox;
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"7\"\r\n115200\r\n") << closeBox;
  }
}

// --- Updates against the simulated device ----------------------------------

// The update runs on the runner's thread against the simulated device on
// its virtual clock; the test, on the window's thread, holds the runner at
// a chosen point with a gate when it acts in the middle.
class WindowUpdate : public ::testing::Test {
 protected:
  WindowUpdate() {
    std::string error;
    EXPECT_TRUE(sim::MakeSample(dir.path(), {2, 1234}, error)) << error;
    device.config().serialRaw = 1234;
    dir.Write("VE2_Upd.INF", "\"sim\"\r\n115200\r\n");
    clock.probe = [this](long yield) {
      if (yield == holdAt.load() || (holdBlocks > 0 && Blocks() >= holdBlocks)) {
        holdBlocks = 0;
        gate.Park();
      }
    };
    window = std::make_unique<MainWin>(dir.path());
    window->UseLine(&clock, &vlink);
    window->show();
    QObject::connect(window.get(), &MainWin::QuitRequested, [this] {
      ++quits;
      quitWhileUpdating = window->updating();
    });
  }
  ~WindowUpdate() override {
    gate.OpenForGood();
    window.reset();
  }
  void Start() { Child<QPushButton>(*window, "Update_But")->click(); }
  bool Enabled(const char* action) { return Child<QAction>(*window, action)->isEnabled(); }
  bool StartEnabled() { return Child<QPushButton>(*window, "Update_But")->isEnabled(); }
  int Blocks() const { return device.CountOf(sim::Kind::KpuWriteBlock) + device.CountOf(sim::Kind::SpuWriteBlock); }
  // The window's events run while the runner goes to the gate, and the
  // reports it posted before it stopped there are shown.
  bool Held() {
    if (!test::ProcessUntil([this] { return gate.WaitParked(0); }, 30)) return false;
    QApplication::processEvents();
    return true;
  }
  bool Ended() { return test::ProcessUntil([this] { return !window->updating(); }, 30); }
  QMessageBox* Question() { return window->findChild<QMessageBox*>("QuitQuestion"); }
  // Starts an update and closes the window in its middle, while the runner
  // is held; true once the question shows.
  bool AskedMidUpdate() {
    holdAt = 3000;
    Start();
    if (!Held()) return false;
    window->close();
    return test::ProcessUntil([this] { return Question() && Question()->isVisible(); });
  }

  test::TempDir dir;
  sim::Device device;
  sim::VirtualLink vlink{device};
  test::ProbeClock clock{vlink};
  test::Gate gate;
  std::atomic<long> holdAt{-1};
  std::atomic<int> holdBlocks{0};
  std::unique_ptr<MainWin> window;
  int quits = 0;
  bool quitWhileUpdating = false;
};

TEST_F(WindowUpdate, MenuEntriesAreLockedWhileTheUpdateRunsAndTheEndStaysShown) {
  const std::string fileBefore = window->UpdFileName();
  test::ModalAnswer modal([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  Start();
  for (int blocks : {10, 60, 120}) {
    holdBlocks = blocks;
    ASSERT_TRUE(Held()) << blocks;
    EXPECT_FALSE(Enabled("Load_menu") || Enabled("Opt_menu") || Enabled("Check_menu") || StartEnabled());
    // As a user's choice would: nothing may open or change under the update.
    Child<QAction>(*window, "Load_menu")->trigger();
    Child<QAction>(*window, "Opt_menu")->trigger();
    EXPECT_THAT(LabelText(*window, "SchrittTxt"), ::testing::MatchesRegex("Schritt [4-7] von 11"));
    EXPECT_THAT(LabelText(*window, "ZeitTxt"), ::testing::HasSubstr(" vergangen, noch ca. "));
    gate.Release();
  }
  ASSERT_TRUE(Ended());

  EXPECT_EQ(modal.count, 0);
  EXPECT_EQ(window->findChild<QWidget*>("OptWin"), nullptr);
  EXPECT_EQ(window->UpdFileName(), fileBefore);
  EXPECT_EQ(LabelText(*window, "InfoTxt").rfind(" *** Fertig ***  ", 0), 0u) << LabelText(*window, "InfoTxt");
  EXPECT_EQ(LabelText(*window, "SerienTxt"), "1200001234");
  EXPECT_EQ(LabelText(*window, "ProzTxt"), "100%");
  EXPECT_EQ(LabelText(*window, "SchrittTxt"), "Schritt 11 von 11");
  EXPECT_THAT(LabelText(*window, "ZeitTxt"), ::testing::EndsWith(" vergangen"));
  EXPECT_TRUE(Enabled("Load_menu"));
  EXPECT_TRUE(Enabled("Opt_menu"));
  EXPECT_TRUE(StartEnabled());
  EXPECT_FALSE(vlink.IsOpen());
  EXPECT_EQ(quits, 0);
}

// "Verbindung prüfen" runs the check of the line and shows its findings.
TEST_F(WindowUpdate, ProbeFromTheMenuShowsItsFindings) {
  std::string report;
  test::ModalAnswer modal([&](QWidget* d) {
    EXPECT_EQ(d->windowTitle().toStdString(), "Verbindung prüfen");
    report = Child<QPlainTextEdit>(*d, "ReportTxt")->toPlainText().toStdString();
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(Child<QAction>(*window, "Probe_menu")->text(), "Verbindung prüfen");
  Child<QAction>(*window, "Probe_menu")->trigger();
  ASSERT_TRUE(test::ProcessUntil([&] { return modal.count == 1; }, 30));
  EXPECT_THAT(report, ::testing::HasSubstr("Echo vom LocoNet-Interface: ja\nAntwort der Zentrale: ja"));
  EXPECT_EQ(Blocks(), 0);
}

// After an update, Return or Space on the button start no other one; the
// user brings the focus to it again (Tab) for that, or clicks it.
TEST_F(WindowUpdate, AfterAnUpdateItsKeysDoNotStartTheNextUntilTheFocusCameBack) {
  Start();
  ASSERT_TRUE(Ended());
  auto* button = Child<QPushButton>(*window, "Update_But");
  const int opens = vlink.opens();
  auto press = [button](int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(button, &down);
    QApplication::sendEvent(button, &up);
  };
  button->setFocus(Qt::OtherFocusReason);  // wherever the focus was left
  press(Qt::Key_Return);
  press(Qt::Key_Space);
  test::ProcessUntil([] { return false; }, 0.1);
  EXPECT_EQ(vlink.opens(), opens);
  EXPECT_FALSE(window->updating());
  button->clearFocus();
  button->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_TRUE(window->updating());
  ASSERT_TRUE(Ended());
  EXPECT_EQ(vlink.opens(), opens + 1);
}

// The log after the earlier runs: the header, the steps as they began, a
// summary per transfer, and the end; the messages only before an error.
TEST_F(WindowUpdate, LogHoldsTheRunsStepsAndTransfersAfterTheEarlierOnes) {
  dir.Write("VE2_Upd.log", "an older update\n");
  Start();
  ASSERT_TRUE(Ended());
  const std::string whole = dir.Read("VE2_Upd.log");
  EXPECT_EQ(whole.find("an older update\n==== "), 0u);
  const std::string log = whole.substr(whole.find("\n==== "));
  EXPECT_THAT(log, ::testing::HasSubstr("Update-File: " + (dir.path() / "VE2_0204.ZRU").string() + "\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("ComPort: sim\n"));
  for (const char* step : {"Update SPU", "Update KPU", "Lade Daten Flash  1", "Lade Daten Flash  2"}) {
    EXPECT_THAT(log, ::testing::HasSubstr(std::string(" Schritt: ") + step + "\n")) << step;
    EXPECT_THAT(log, ::testing::HasSubstr(std::string(" ") + step + " fertig: ")) << step;
  }
  // 79 data records less 5 in the gap, 16 fill records and the final one.
  EXPECT_THAT(log, ::testing::HasSubstr(" Update KPU fertig: 91 Blöcke, "));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr(" > ED ")));
  EXPECT_THAT(log, ::testing::EndsWith("Ende: " + LabelText(*window, "InfoTxt") + "\n"));
}

struct ErrorCase {
  const char* name;
  std::function<void(sim::VirtualLink&, sim::Device&, const test::TempDir&)> fault;
  int32_t code;
  const char* lines;  // the start of the box's text
  const char* logEnd;
  bool reasonShown = false;  // the port's reason "Grund X" in the details
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class ErrorBox : public WindowUpdate, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorBox, NamesStepOperationAndReasonAndTheLogFile) {
  const ErrorCase& c = GetParam();
  c.fault(vlink, device, dir);
  struct Seen {
    QString title, text, detail;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    std::string logThen;
    bool selectable = false;
  } seen;
  test::ModalAnswer modal([&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(), box->detailedText(), box->icon(),
            box->standardButtons(), dir.Read("VE2_Upd.log"),
            (box->textInteractionFlags() & Qt::TextSelectableByMouse) != 0};
    box->button(QMessageBox::Ok)->click();
  });
  Start();
  ASSERT_TRUE(test::ProcessUntil([&] { return modal.count == 1 && !window->updating(); }, 30));

  ASSERT_EQ(modal.count, 1);
  EXPECT_EQ(seen.title, "Fehler beim Update");
  EXPECT_THAT(seen.text.toStdString(), ::testing::StartsWith(c.lines));
  // Visible, not only in the details: the code and the port's reason.
  EXPECT_TRUE(seen.text.contains(QStringLiteral("Fehlercode: %1").arg(c.code))) << seen.text.toStdString();
  EXPECT_EQ(seen.text.contains("\nGrund X\n"), c.reasonShown) << seen.text.toStdString();
  EXPECT_TRUE(seen.selectable);
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  EXPECT_TRUE(seen.detail.contains(QString::fromStdString((dir.path() / "VE2_Upd.log").string())))
      << seen.detail.toStdString();
  // A reason left from an earlier failure is gone once the port opened.
  EXPECT_FALSE(seen.detail.contains("Grund X"));
  // The file is there while the box names it.
  EXPECT_THAT(seen.logThen, ::testing::EndsWith(std::string("Ende: ") + c.logEnd + "\n"));
  EXPECT_EQ(LabelText(*window, "ProzTxt"), "0%");
  EXPECT_EQ(dir.Read("VE2_Upd.log"), seen.logThen);
  // The code stays in the status line after the box.
  EXPECT_EQ(LabelText(*window, "InfoTxt"), " Fehler beim Update (" + std::to_string(c.code) + ")");
  EXPECT_TRUE(Child<QPushButton>(*window, "Update_But")->isEnabled());
  EXPECT_TRUE(Enabled("Load_menu"));
  EXPECT_FALSE(vlink.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBox,
    ::testing::Values(
        ErrorCase{"PortDoesNotOpen",
                  [](sim::VirtualLink& v, sim::Device&, const test::TempDir&) {
                    v.SetOpenFails(true);
                    v.SetErrorText("Grund X");
                  },
                  20040, "\nOpen ComPort:\nPort kann nicht geöffnet werden",
                  "Fehler 20040: |Open ComPort:|Port kann nicht geöffnet werden | Grund X", true},
        ErrorCase{"NoSerialNumber",
                  [](sim::VirtualLink& v, sim::Device& d, const test::TempDir&) {
                    v.SetErrorText("Grund X");  // left from an earlier failure
                    sim::Fault f;
                    f.kind = sim::Kind::KpuReadSerial1;
                    f.action = sim::FaultAction::NoAnswer;
                    d.AddFault(f);
                  },
                  21102, "Seriennummer lesen\nRead Serial Number:\nkeine Antwort von der Zentrale",
                  "Fehler 21102: Seriennummer lesen|Read Serial Number:|keine Antwort von der Zentrale"},
        // A refused package: which file and why stand in the box itself and in the log.
        ErrorCase{"RefusedPackage",
                  [](sim::VirtualLink&, sim::Device&, const test::TempDir& dir) {
                    dir.Write("kpu0204.bin", dir.Read("kpu0204.bin").substr(0, 3000));
                  },
                  7030, "Update KPU\nLoad Data:\nBlockfehler\n\nFehlercode: 7030\nKPU-Image \\kpu0204.bin: endet in einem Datensatz",
                  "Fehler 7030: Update KPU|Load Data:|Blockfehler | KPU-Image \\kpu0204.bin: endet in einem Datensatz"}),
    [](const auto& info) { return info.param.name; });

// The window's own port: a LocoNet-over-TCP server that is not there. The
// box names the step as always, and says why.
TEST(ErrorBoxReason, RefusedConnectionIsInTheText) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(sim::MakeSample(dir.path(), {2, 1234}, error)) << error;
  dir.Write("VE2_Upd.INF", "\"tcp:127.0.0.1:" + std::to_string(closedPort) + "\"\r\n115200\r\n");
  MainWin window(dir.path());
  window.show();
  QString text, detail;
  test::ModalAnswer modal([&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    text = box->text();
    detail = box->detailedText();
    box->button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(window, "Update_But")->click();
  ASSERT_TRUE(test::ProcessUntil([&] { return modal.count == 1; }, 30));
  EXPECT_THAT(text.toStdString(), ::testing::StartsWith("\nOpen ComPort:\nPort kann nicht geöffnet werden\n\n"
                                                        "Fehlercode: 20040\nConnection refused\n"));
  EXPECT_TRUE(detail.contains(QString::fromStdString((dir.path() / "VE2_Upd.log").string())));
}

// Closing the window in the middle of an update asks first; the update
// goes on while the question is open. Refused, it completes.
TEST_F(WindowUpdate, ClosingDuringAnUpdateAsksTheUpdateGoesOnAndRefusedItCompletes) {
  test::ExpectedModal answeredHere;
  ASSERT_TRUE(AskedMidUpdate());
  QMessageBox* box = Question();
  EXPECT_TRUE(box->text().contains("Bootloadern")) << box->text().toStdString();
  EXPECT_EQ(Child<QPushButton>(*box, "StopButton")->text(), "Update abbrechen und beenden");
  EXPECT_EQ(Child<QPushButton>(*box, "GoOnButton")->text(), "Weiter aktualisieren");
  // The safe choice is the default, and Escape's.
  EXPECT_EQ(box->defaultButton(), Child<QPushButton>(*box, "GoOnButton"));
  EXPECT_EQ(box->escapeButton(), Child<QPushButton>(*box, "GoOnButton"));
  const int blocksAsked = Blocks();
  holdBlocks = blocksAsked + 30;
  gate.Release();
  ASSERT_TRUE(Held());
  EXPECT_GE(Blocks(), blocksAsked + 30);
  EXPECT_TRUE(box->isVisible());
  gate.Release();
  Child<QPushButton>(*box, "GoOnButton")->click();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(LabelText(*window, "InfoTxt").rfind(" *** Fertig ***  ", 0), 0u) << LabelText(*window, "InfoTxt");
}

TEST_F(WindowUpdate, ClosingDuringAnUpdateConfirmedCutsItOffAndEndsAfterIt) {
  holdAt = 3000;
  test::ModalAnswer modal([](QWidget* d) { Child<QPushButton>(*d, "StopButton")->click(); });
  Start();
  ASSERT_TRUE(Held());
  window->settings().Baudrate = 9600;
  window->close();
  ASSERT_TRUE(test::ProcessUntil([&] { return modal.count == 1; }));
  EXPECT_EQ(window->logic().state(), RunState::Stopping);
  window->close();  // a second close while it stops asks nothing
  const long yieldsAtStop = clock.yields;
  gate.Release();
  ASSERT_TRUE(test::ProcessUntil([this] { return quits > 0; }, 30));

  EXPECT_EQ(modal.count, 1);
  EXPECT_LE(clock.yields - yieldsAtStop, 2);  // the waits end at once
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(quitWhileUpdating);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(vlink.IsOpen());
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"sim\"\r\n9600\r\n");
  EXPECT_THAT(dir.Read("VE2_Upd.log"), ::testing::EndsWith("Ende: Abgebrochen\n"));
  EXPECT_THAT(LabelText(*window, "InfoTxt"), ::testing::Not(::testing::StartsWith(" Fehler beim Update ")));
  // No second update starts behind the closed window.
  const long yields = clock.yields;
  Start();
  test::ProcessUntil([] { return false; }, 0.1);
  EXPECT_EQ(clock.yields, yields);
  EXPECT_EQ(quits, 1);
}

// The update ends while the question is open: the question goes away and
// the window shows the result.
TEST_F(WindowUpdate, UpdateEndingWhileAskedTakesTheQuestionAway) {
  test::ExpectedModal answeredHere;
  ASSERT_TRUE(AskedMidUpdate());
  gate.Release();
  ASSERT_TRUE(Ended());
  ASSERT_TRUE(test::ProcessUntil([this] { return !Question() || !Question()->isVisible(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(LabelText(*window, "InfoTxt").rfind(" *** Fertig ***  ", 0), 0u) << LabelText(*window, "InfoTxt");
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace ve2
