// The options dialog: the port number and the baud rate, taken with "O.K.",
// kept in memory until the program ends.
#pragma once

#include <QWidget>
#include <array>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ve2 {

class MainWin;

// Modeless; "Start Update" stays locked from its activation until "O.K."
// or the close box.
class OptWin : public QWidget {
  Q_OBJECT

 public:
  explicit OptWin(MainWin& main);

  // Fills the dialog with the stored values, dropping unconfirmed edits.
  void Form_Activate();
  void OK_But_Click();

  // Rates of the option buttons, left to right.
  static constexpr std::array<int, 4> kRates = {9600, 16666, 19200, 115200};

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  MainWin& main_;
  QLineEdit* ComPortTxT = nullptr;
  std::array<QRadioButton*, 4> BdrtOpt{};
  QPushButton* OK_But = nullptr;
};

}  // namespace ve2
