// The main window: a view over MainLogic. Widgets, layout, and the user's
// clicks and keys handed on; what happens is decided there.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainlogic.h"
#include "platform/portinfo.h"
#include "settings/settings.h"

class QAction;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace ve2 {

class Clock;
class SerialPort;
class OptWin;

// Which of the program's windows was active before the one just
// activated; none when the user came from another program.
class ActivationTracker : public QObject {
 public:
  ActivationTracker();
  // True when `window`, just activated, took over from another of ours.
  bool FromOwnWindow(const QWidget* window) const { return previous_ && previous_ != window; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> previous_, current_;
};

// A label that shows its whole text when there is room and else elides it
// in the middle, with the whole text as tooltip; text() stays whole.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;
  // text with tip: the tooltip when the text is elided (a file's full path).
  void SetText(const QString& text, const QString& tip = {});

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateTip();
  QString tip_;
};

class MainWin : public QMainWindow, public MainView {
  Q_OBJECT

 public:
  // appPath: the folder with the update files, their images and the
  // settings file; file: the update file named on the command line.
  explicit MainWin(std::filesystem::path appPath, QWidget* parent = nullptr, std::string file = {});
  ~MainWin() override;

  // The clock and port of the following updates instead of the program's
  // own (nullptr: its own again). For the tests; not during an update.
  void UseLine(Clock* clock, SerialPort* port);
  // Where the options dialog gets its port list from instead of the
  // system. For the tests.
  void UsePortList(std::function<std::vector<PortInfo>()> list) { portList_ = std::move(list); }
  std::vector<PortInfo> ListPorts() const;
  const ActivationTracker& activation() const { return activation_; }

  MainLogic& logic() { return logic_; }
  // SIGTERM, SIGHUP and SIGINT end the program as the end of the desktop
  // session does: a running update stops at its next wait, the settings
  // and the log's end line are written. For the program's one window.
  void EndOnSignals();
  Settings& settings() { return logic_.settings(); }
  const std::string& UpdFileName() const { return logic_.UpdFileName(); }
  bool updating() const { return logic_.updating(); }
  std::filesystem::path LogPath() const { return logic_.LogPath(); }

 signals:
  // The program is to end now (the settings are written).
  void QuitRequested();

 public:
  // MainView
  void SetTitle(const std::string& title) override;
  void ShowFile(const std::string& version, const std::string& date, const std::string& name,
                const std::string& path) override;
  void ShowPortSettings(const std::string& port, const std::string& baud) override;
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int percent) override;
  void ShowSerialNumber(const std::string& text) override;
  void ShowTime(const std::string& text) override;
  void ShowStep(const std::string& text) override;
  void Offer(const Offers& offers) override;
  void ShowError(const ErrorBoxText& box) override;
  void ShowReport(const std::string& title, const std::string& text) override;
  void AskQuit(const Question& question) override;
  void CloseQuestion() override;
  std::optional<std::string> ChooseUpdateFile(const std::string& folder, const std::string& current) override;
  void ShowOptions() override;
  void CloseOptions() override;
  void EndProgram() override;
  void Wake() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();

  ActivationTracker activation_;
  MainLogic logic_;

  QPushButton* Update_But = nullptr;
  QLabel* InfoTxt = nullptr;
  QProgressBar* ProzBalken = nullptr;
  QLabel* ProzTxt = nullptr;
  QLabel* ZeitTxt = nullptr;
  QLabel* SchrittTxt = nullptr;
  QLabel* Ver_txt = nullptr;
  QLabel* Date_txt = nullptr;
  ElidedLabel* DateiTxt = nullptr;
  QLabel* Seri_Lbl = nullptr;
  QLabel* SerienTxt = nullptr;
  ElidedLabel* ComPortNrTxt = nullptr;
  QLabel* BdRtTxt = nullptr;
  QLabel* PicZR = nullptr;
  QMenu* Datei_menu = nullptr;
  QAction* Load_menu = nullptr;
  QAction* Check_menu = nullptr;
  QAction* Probe_menu = nullptr;
  QAction* Opt_menu = nullptr;
  QAction* ende_menu = nullptr;
  QPointer<OptWin> OptWin_;
  QPointer<QMessageBox> question_;
  QTimer tick_;
  std::function<std::vector<PortInfo>()> portList_;
};

}  // namespace ve2
