// The options dialog: the port number and the baud rate, taken with "O.K.",
// kept in memory until the program ends.
#pragma once

#include <QWidget>
#include <array>

#include "app/mainlogic.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ve2 {

class MainWin;

// Modeless; "Start Update" stays locked from its activation until "O.K."
// or the close box. Filled from the stored values when it shows and when
// the user comes to it from the main window; coming back from another
// program keeps what he typed.
class OptWin : public QWidget {
  Q_OBJECT

 public:
  explicit OptWin(MainWin& main);

  // Fills the dialog with the stored values, dropping unconfirmed edits.
  void Form_Activate();
  void OK_But_Click();

  // Rates of the option buttons by index; 57600 came last and sits
  // between 19200 and 115200 on screen.
  static constexpr std::array<int, 5> kRates = {9600, 16666, 19200, 115200, 57600};

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  MainWin& main_;
  void Fill(const OptionValues& values);
  void FillPortList();

  QComboBox* PortList = nullptr;
  QLineEdit* ComPortTxT = nullptr;
  std::array<QRadioButton*, 5> BdrtOpt{};
  std::array<QRadioButton*, 3> ModeOpt{};  // by interface mode 0, 1, 2
  QPushButton* OK_But = nullptr;
};

}  // namespace ve2
