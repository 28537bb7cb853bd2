// The main window: the state of the update file, the device's serial
// number, the port settings, the status line and the progress; the "Datei"
// menu and "Start Update".
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/portinfo.h"
#include "session/view.h"
#include "settings/settings.h"
#include "settings/settingsfolder.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace ve2 {

class Clock;
class SerialPort;
struct Link;
class EventLoopClock;
class AnyPort;
class OptWin;

inline constexpr const char* kLogFileName = "VE2_Upd.log";

class MainWin : public QMainWindow, public UpdateView {
  Q_OBJECT

 public:
  // appPath: the folder with the update files, their images and the
  // settings file. Loads the window at once (Form_Load).
  explicit MainWin(std::filesystem::path appPath, QWidget* parent = nullptr);
  ~MainWin() override;

  // The clock and port of the following updates instead of the program's
  // own (both null: back to those). For the tests; not during an update.
  void UseLine(Clock* clock, SerialPort* port);
  // Where the options dialog gets its port list from instead of the
  // system. For the tests.
  void UsePortList(std::function<std::vector<PortInfo>()> list) { portList_ = std::move(list); }
  std::vector<PortInfo> ListPorts() const;

  void Form_Load();
  void Load_menu_Click();
  void Opt_menu_Click();
  void ende_menu_Click();
  void Update_But_Click();
  // Writes the settings and ends the program; during an update it stops
  // the update first and ends when the update has let go of the port.
  void SaveSettingsAndQuit();

  // "Start Update" alone, for the options dialog.
  void DisableUpdateBut();
  void EnableUpdateBut();
  void ShowPortSettings();

  // UpdateView
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int percent) override;
  void ShowSerialNumber(const std::string& text) override;
  void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) override;
  void SetUpdateButtonEnabled(bool enabled) override;

  Settings& settings() { return settings_; }
  const std::string& UpdFileName() const { return UpdFileName_; }
  bool updating() const { return updating_; }
  std::filesystem::path LogPath() const { return SettingsFolder(AppPath_) / kLogFileName; }

 signals:
  // The program is to end now (the settings are written).
  void QuitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ReadAndShowFile();
  void WriteLog(const std::string& end);

  std::filesystem::path AppPath_;
  Settings settings_;
  std::string UpdFileName_;

  QPushButton* Update_But = nullptr;
  QLabel* InfoTxt = nullptr;
  QProgressBar* ProzBalken = nullptr;
  QLabel* ProzTxt = nullptr;
  QLabel* Ver_txt = nullptr;
  QLabel* Date_txt = nullptr;
  QLabel* Seri_Lbl = nullptr;
  QLabel* SerienTxt = nullptr;
  QLabel* ComPortNrTxt = nullptr;
  QLabel* BdRtTxt = nullptr;
  QLabel* PicZR = nullptr;
  QMenu* Datei_menu = nullptr;
  QAction* Load_menu = nullptr;
  QAction* Opt_menu = nullptr;
  QAction* ende_menu = nullptr;
  QPointer<OptWin> OptWin_;

  std::unique_ptr<EventLoopClock> clock_;
  std::unique_ptr<AnyPort> port_;
  Clock* lineClock_ = nullptr;
  SerialPort* linePort_ = nullptr;

  bool updating_ = false;
  bool quitting_ = false;
  Clock* runningClock_ = nullptr;  // the clock of the update in progress
  SerialPort* runningPort_ = nullptr;  // its port, for the reason of a failed open
  const Link* runningLink_ = nullptr;  // its link, for the reason of a failure
  std::function<std::vector<PortInfo>()> portList_;
  // The trace of the update in progress, written once at its end.
  std::string trace_;
  bool logWritten_ = false;
};

}  // namespace ve2
