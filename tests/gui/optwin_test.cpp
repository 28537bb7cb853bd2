// The options dialog offscreen: filled from the stored values on every
// activation, "O.K." takes the values, the close box drops them, and
// "Start Update" stays locked in between.
#include "app/gui/optwin.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "guitest.h"

namespace ve2 {
namespace {

using test::Child;
using test::LabelText;

class Options : public ::testing::Test {
 protected:
  void Open(const std::string& settingsFile) {
    if (!settingsFile.empty()) dir.Write("VE2_Upd.INF", settingsFile);
    main = std::make_unique<MainWin>(dir.path());
    main->UsePortList([this] { return ports; });
    main->show();
    ShowDialog();
  }
  void ShowDialog() {
    Child<QAction>(*main, "Opt_menu")->trigger();
    opt = main->findChild<OptWin*>("OptWin");
    ASSERT_NE(opt, nullptr);
    ASSERT_TRUE(test::ProcessUntil([&] { return opt->isActiveWindow(); }));
  }
  // "Optionen" again after "O.K." hid the dialog; showing it refills it.
  void ShowAgain() {
    Child<QAction>(*main, "Opt_menu")->trigger();
    opt = main->findChild<OptWin*>("OptWin");
    ASSERT_NE(opt, nullptr);
    ASSERT_TRUE(test::ProcessUntil([&] { return opt->isVisible(); }));
  }
  // The user goes to the main window and back to the dialog.
  void ReturnToDialog() {
    main->activateWindow();
    ASSERT_TRUE(test::ProcessUntil([&] { return main->isActiveWindow(); }));
    opt->activateWindow();
    ASSERT_TRUE(test::ProcessUntil([&] { return opt->isActiveWindow(); }));
  }
  QLineEdit* Port() { return Child<QLineEdit>(*opt, "ComPortTxT"); }
  QRadioButton* Rate(int i) { return Child<QRadioButton>(*opt, ("BdrtOpt" + std::to_string(i)).c_str()); }
  int Checked() {
    for (int i = 0; i < 5; ++i)
      if (Rate(i)->isChecked()) return i;
    return -1;
  }
  bool StartEnabled() { return Child<QPushButton>(*main, "Update_But")->isEnabled(); }

  QRadioButton* Mode(int i) { return Child<QRadioButton>(*opt, ("ModeOpt" + std::to_string(i)).c_str()); }

  test::TempDir dir;
  std::vector<PortInfo> ports;
  std::unique_ptr<MainWin> main;
  OptWin* opt = nullptr;
};

TEST_F(Options, ControlsCarryTheirTexts) {
  Open("");
  EXPECT_EQ(opt->windowTitle(), "Optionen");
  EXPECT_EQ(Child<QWidget>(*opt, "Frame3")->property("title").toString(), "ComPort:");
  EXPECT_EQ(Child<QWidget>(*opt, "Frame1")->property("title").toString(), "Baurate:");
  EXPECT_EQ(LabelText(*opt, "Label1"), "Nummer:");
  EXPECT_EQ(Child<QPushButton>(*opt, "OK_But")->text(), "O.K.");
  const char* rates[] = {"9600", "16666", "19200", "115200", "57600"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Rate(i)->text().toStdString(), rates[i]);
  EXPECT_EQ(Child<QWidget>(*opt, "Frame2")->property("title").toString(), "Schnittstelle");
  EXPECT_FALSE(opt->isModal());
}

TEST_F(Options, ActivationFillsTheStoredValuesAndLocksStartUpdate) {
  Open("\"4\"\r\n19200\r\n");
  EXPECT_EQ(Port()->text(), "4");
  EXPECT_EQ(Checked(), 2);
  EXPECT_FALSE(StartEnabled());

  // Unconfirmed edits give way to the stored values on the next activation,
  // and the lock holds while the user is in the main window.
  Port()->setText("5");
  Rate(0)->setChecked(true);
  main->activateWindow();
  ASSERT_TRUE(test::ProcessUntil([&] { return main->isActiveWindow(); }));
  EXPECT_FALSE(StartEnabled());
  ReturnToDialog();
  EXPECT_EQ(Port()->text(), "4");
  EXPECT_EQ(Checked(), 2);
  EXPECT_EQ(LabelText(*main, "ComPortNrTxt"), "4");
}

// The user types a port, looks its name up in another program and comes
// back: what he typed stays. Only coming from the main window refills.
TEST_F(Options, BackFromAnotherProgramKeepsWhatWasTyped) {
  Open("\"4\"\r\n19200\r\n");
  Port()->setText("/dev/ttyUSB7");
  Rate(0)->setChecked(true);
  QApplication::setActiveWindow(nullptr);  // another program's window is active now
  ASSERT_TRUE(test::ProcessUntil([&] { return !opt->isActiveWindow(); }));
  QApplication::setActiveWindow(opt);
  ASSERT_TRUE(test::ProcessUntil([&] { return opt->isActiveWindow(); }));
  EXPECT_EQ(Port()->text(), "/dev/ttyUSB7");
  EXPECT_EQ(Checked(), 0);
  EXPECT_FALSE(StartEnabled());
  ReturnToDialog();
  EXPECT_EQ(Port()->text(), "4");
  EXPECT_EQ(Checked(), 2);
}

TEST_F(Options, OkTakesShowsHidesAndUnlocks) {
  Open("");
  EXPECT_EQ(Port()->text(), "3");
  EXPECT_EQ(Checked(), 3);
  Port()->setText("/dev/ttyUSB1");
  Rate(1)->setChecked(true);
  Child<QPushButton>(*opt, "OK_But")->click();

  EXPECT_EQ(LabelText(*main, "ComPortNrTxt"), "/dev/ttyUSB1");
  EXPECT_EQ(LabelText(*main, "BdRtTxt"), "115200");  // the fixed mode's rate
  EXPECT_FALSE(opt->isVisible());
  EXPECT_TRUE(StartEnabled());
  // Kept in memory; written when the program ends.
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "");
  Child<QAction>(*main, "ende_menu")->trigger();
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"/dev/ttyUSB1\"\r\n16666\r\n");
}

TEST_F(Options, RateOutsideTheButtonsSelectsNoneAndOkKeepsIt) {
  Open("3\r\n12345\r\n1\r\n");
  EXPECT_EQ(LabelText(*main, "BdRtTxt"), "12345");
  EXPECT_EQ(Checked(), -1);
  Child<QPushButton>(*opt, "OK_But")->click();
  EXPECT_EQ(LabelText(*main, "BdRtTxt"), "12345");
  EXPECT_EQ(main->settings().Baudrate, 12345);
}

TEST_F(Options, CloseBoxDropsTheEditsAndUnlocks) {
  Open("\"4\"\r\n19200\r\n");
  Port()->setText("5");
  Rate(3)->setChecked(true);
  opt->close();
  test::ProcessUntil([&] { return main->findChild<OptWin*>("OptWin") == nullptr; });

  EXPECT_TRUE(StartEnabled());
  EXPECT_EQ(LabelText(*main, "ComPortNrTxt"), "4");
  EXPECT_EQ(LabelText(*main, "BdRtTxt"), "115200");
  EXPECT_EQ(main->settings().Baudrate, 19200);
  EXPECT_EQ(main->findChild<OptWin*>("OptWin"), nullptr);  // unloaded

  ShowDialog();
  EXPECT_EQ(Port()->text(), "4");
  EXPECT_EQ(Checked(), 2);
  EXPECT_FALSE(StartEnabled());
}

TEST_F(Options, PortListFillsTheTextBoxWhichStaysFree) {
  ports = {{"/dev/ttyS0", "", "", std::nullopt, std::nullopt},
           {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403, 0x6001}};
  Open("\"4\"\r\n19200\r\n");
  auto* list = Child<QComboBox>(*opt, "PortList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(1), "/dev/ttyUSB0  FT232R USB UART  FTDI  0403  6001");
  EXPECT_EQ(Port()->text(), "4") << "the list alone changes nothing";
  emit list->activated(1);
  EXPECT_EQ(Port()->text(), "/dev/ttyUSB0");
  EXPECT_FALSE(Port()->isReadOnly());
  Port()->setText("/dev/ttyUSB0x");
  Child<QPushButton>(*opt, "OK_But")->click();
  EXPECT_EQ(LabelText(*main, "ComPortNrTxt"), "/dev/ttyUSB0x");

  // A port plugged in meanwhile shows on the next activation.
  ports.push_back({"/dev/ttyACM0", "LocoNet", "", std::nullopt, std::nullopt});
  ShowAgain();
  EXPECT_EQ(Child<QComboBox>(*opt, "PortList")->count(), 3);
}

TEST_F(Options, InterfaceModeAnd57600AreTakenShownAndSaved) {
  Open("3\r\n57600\r\n2\r\n");
  EXPECT_EQ(Checked(), 4);
  EXPECT_TRUE(Mode(2)->isChecked());
  EXPECT_EQ(LabelText(*main, "BdRtTxt"), "57600");

  Mode(1)->setChecked(true);
  Rate(2)->setChecked(true);
  Child<QPushButton>(*opt, "OK_But")->click();
  EXPECT_EQ(main->settings().Mode, InterfaceMode::Rate);
  EXPECT_EQ(LabelText(*main, "BdRtTxt"), "19200");

  ShowAgain();
  EXPECT_TRUE(Mode(1)->isChecked());
  Mode(0)->setChecked(true);
  Rate(4)->setChecked(true);
  Child<QPushButton>(*opt, "OK_But")->click();
  EXPECT_EQ(LabelText(*main, "BdRtTxt"), "115200");
  EXPECT_EQ(main->settings().Baudrate, 57600);
  Child<QAction>(*main, "ende_menu")->trigger();
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"3\"\r\n57600\r\n");

  // Unconfirmed, the mode gives way to the stored one.
  main.reset();
  Open("3\r\n57600\r\n1\r\n");
  Mode(2)->setChecked(true);
  ReturnToDialog();
  EXPECT_TRUE(Mode(1)->isChecked());
}

}  // namespace
}  // namespace ve2
