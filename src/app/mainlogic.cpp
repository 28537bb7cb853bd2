#include "app/mainlogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/errortext.h"
#include "app/newestfile.h"
#include "app/packagecheck.h"
#include "loconet/comport.h"
#include "platform/paths.h"
#include "session/session.h"
#include "settings/settingsfolder.h"
#include "updatefile/updfile.h"

#ifndef VE2_VERSION_TEXT
#error "VE2_VERSION_TEXT must come from the build"
#endif

namespace ve2 {
namespace {

// Restarts, handshakes and display messages, which the package's size
// does not tell: about what a device takes for them.
constexpr double kFixedSeconds = 15;
constexpr double kPauseBeforeImage = 1;

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

}  // namespace

std::string ClockText(double seconds) {
  const long s = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string ErrorHint(int32_t code, const std::string& reason) {
  const int32_t group = code / 1000, detail = code % 1000;
  if (code == kErrOpenPort) return "Bitte das Kabel und den Port unter Datei › Optionen prüfen.";
  if (group == 24) return "Bitte mit Datei › Datei laden eine Update-Datei (*.ZRU) wählen.";
  if (StartsWith(reason, kPortLostText))
    return "Bitte das LocoNet-Interface wieder anschließen und das Update erneut starten; "
           "bis dahin bleibt die Zentrale in ihren Bootloadern.";
  if ((group == 7 || group == 33) && (detail == 20 || detail == 30 || detail == 150))
    return "Das Update-Paket ist unvollständig oder beschädigt: bitte neu kopieren. "
           "Datei › Paket prüfen zeigt, was fehlt.";
  switch (detail) {
    case 101: case 102: case 103: case 105: case 106: case 201: case 202: case 999:
      return "Die Zentrale bleibt in ihren Bootloadern: bitte das Update erneut starten, "
             "dann wird es abgeschlossen.";
    default:
      return {};
  }
}

std::string ErrorBoxBody(int32_t code, const std::string& prompt, const std::string& reason) {
  std::string text = prompt;
  for (char& c : text)
    if (c == '\r') c = '\n';
  text += "\n\nFehlercode: " + std::to_string(code);
  if (!reason.empty()) text += "\n" + reason;
  if (const std::string hint = ErrorHint(code, reason); !hint.empty()) text += "\n\n" + hint;
  return text;
}

// --- TimeEstimate ------------------------------------------------------------

void TimeEstimate::Begin(double now, double wireSeconds, double kpuSeconds, double spuSeconds) {
  start_ = now;
  total_ = wireSeconds;
  pace_ = 1;
  stepSeconds_ = 0;
  kpu_ = kpuSeconds;
  spu_ = spuSeconds;
  begun_ = true;
}

void TimeEstimate::Step(double now, const std::string& status) {
  stepStart_ = now;
  stepSeconds_ = status == "Update KPU" ? kpu_ : status == "Update SPU" ? spu_ : 0;
}

void TimeEstimate::Progress(double now, int percent) {
  // Too early a percentage says more about the pause before the image
  // than about the pace.
  if (stepSeconds_ <= 0 || percent < 5) return;
  const double expected = kPauseBeforeImage + stepSeconds_ * percent / 100.0;
  pace_ = std::clamp((now - stepStart_) / expected, 0.1, 10.0);
}

std::optional<double> TimeEstimate::Left(double now) const {
  if (!begun_) return std::nullopt;
  return std::max(0.0, total_ * pace_ + kFixedSeconds - Elapsed(now));
}

// --- MainLogic ---------------------------------------------------------------

MainLogic::MainLogic(MainView& view, std::filesystem::path appPath, Clock& clock, SerialPort& port, std::string file)
    : view_(view),
      AppPath_(std::move(appPath)),
      clock_(&clock),
      port_(&port),
      UpdFileName_(std::move(file)),
      log_(SettingsFolder(AppPath_) / kLogFileName) {}

std::filesystem::path MainLogic::LogPath() const { return log_.file(); }

void MainLogic::Load() {
  view_.SetTitle(std::string(" VE2 Update - Ver.: ") + VE2_VERSION_TEXT);  // as the window always said
  ResetDisplay();
  // A file named on the command line wins over the newest of the folder.
  if (UpdFileName_.empty()) UpdFileName_ = FindNewestUpdateFile(AppPath_);
  if (!UpdFileName_.empty())
    ReadAndShowFile();
  else
    view_.ShowFile("- ?? -", "- - -", "", "");
  ReadSettings(settings_, SettingsReadFolder(AppPath_));
  ShowPortSettings();
}

void MainLogic::ResetDisplay() {
  view_.ShowStatus(kNoStatusText);
  view_.ShowProgress(0);
  view_.ShowSerialNumber(kNoSerialText);
  view_.ShowTime("");
}

void MainLogic::ReadAndShowFile() {
  UpdateTables tables;
  int16_t err = 0;
  ReadUpdFile(tables, UpdFileName_, err);
  const std::filesystem::path path = PathFromUtf8(UpdFileName_);
  const std::string name = Utf8FromPath(path.filename());
  if (err == 0)
    view_.ShowFile(tables.UpdVersion, tables.UpdDatum, name, UpdFileName_);
  else
    view_.ShowFile(" ?? ", "-", name, UpdFileName_);
}

void MainLogic::ShowPortSettings() {
  // The rate the port runs at: in the fixed mode 115200 whatever is stored.
  const LineSettings line = LineSettingsFor(settings_);
  view_.ShowPortSettings(SettingText(settings_.ComPortNr), settings_.Mode == InterfaceMode::Fixed
                                                               ? std::to_string(line.baud)
                                                               : SettingText(settings_.Baudrate));
}

void MainLogic::LoadFileClicked() {
  if (updating_ || quitting_) return;  // the tables belong to the running update
  std::error_code ec;
  const std::filesystem::path current = PathFromUtf8(UpdFileName_);
  const bool isFile = !UpdFileName_.empty() && std::filesystem::is_regular_file(current, ec);
  const std::string folder = isFile ? Utf8FromPath(current.parent_path()) : Utf8FromPath(AppPath_);
  // A cancel keeps the file in use and reads it again.
  if (const auto chosen = view_.ChooseUpdateFile(folder, isFile ? UpdFileName_ : std::string()))
    UpdFileName_ = *chosen;
  if (UpdFileName_.empty()) {
    view_.ShowFile(" --- ", "- - -", "", "");
    return;
  }
  ReadAndShowFile();
}

void MainLogic::CheckClicked() {
  if (updating_ || quitting_) return;
  const std::string title = "Paket prüfen";
  if (UpdFileName_.empty()) {
    view_.ShowReport(title, "Keine Update-Datei (*.ZRU) in " + Utf8FromPath(AppPath_) +
                                "\nBitte mit Datei › Datei laden eine wählen.");
    return;
  }
  view_.ShowReport(title, CheckReport(CheckPackageFile(UpdFileName_, AppPath_)));
}

OptionValues MainLogic::OptionsOpened() {
  optionsOpen_ = true;
  view_.SetStartEnabled(false);
  return {settings_.Baudrate, settings_.Mode, SettingText(settings_.ComPortNr)};
}

void MainLogic::OptionsAccepted(const OptionValues& values) {
  if (values.baud > 0) settings_.Baudrate = values.baud;  // 0: no rate chosen, keep the stored one
  settings_.Mode = values.mode;
  settings_.ComPortNr = values.port;
  ShowPortSettings();
  OptionsClosed();
}

void MainLogic::OptionsClosed() {
  optionsOpen_ = false;
  if (!updating_) view_.SetStartEnabled(true);
}

void MainLogic::UseLine(Clock& clock, SerialPort& port) {
  if (updating_) return;
  clock_ = &clock;
  port_ = &port;
}

void MainLogic::PortNotice(const std::string& text) {
  if (updating_) log_.Notice(clock_->Now(), text);
}

void MainLogic::StartClicked() {
  if (updating_ || quitting_ || optionsOpen_) return;
  Clock& clock = *clock_;
  updating_ = true;
  failed_ = false;
  clock.ClearStop();
  ResetDisplay();

  const LineSettings line = LineSettingsFor(settings_);
  BeginRun(log_, wallTime_(), clock.Now(), UpdFileName_, SettingText(settings_.ComPortNr), line.baud, line.rtscts);

  {
    // The package's size for the time estimate; the update checks it again.
    const PackageCheck check = UpdFileName_.empty() ? PackageCheck{} : CheckPackageFile(UpdFileName_, AppPath_);
    double spu = 0;
    for (const SpuRowFacts& row : check.spu)
      spu = std::max(spu, static_cast<double>(row.image.exchanges) * ExchangeSeconds());
    const double kpu = check.kpu ? static_cast<double>(check.kpu->exchanges) * ExchangeSeconds() : 0;
    time_.Begin(clock.Now(), check.wireSeconds, kpu, spu);
  }
  ShowTimeNow();

  {
    LoggedView logged(*this, log_, [&clock] { return clock.Now(); });
    Session s(clock, *port_, logged);
    s.AppPath = AppPath_;
    s.UpdFileName = UpdFileName_;
    s.link.Trace = [this, &clock](bool sent, const uint8_t* bytes, size_t size) {
      log_.Message(clock.Now(), sent, bytes, size);
    };
    result_ = Update_But_Click(s, settings_.ComPortNr, line);
  }
  if (result_.end == UpdateEnd::Done)
    log_.End(DoneText(result_.minutes));
  else if (result_.end == UpdateEnd::CutOff)
    log_.End("Abgebrochen");
  updating_ = false;
  ShowTimeNow();
  if (quitting_) {
    view_.EndProgram();
    return;
  }
  view_.SetRunning(false);
}

void MainLogic::QuitClicked() {
  if (quitting_) return;
  if (updating_) {
    const bool stop = view_.Ask(
        {"Update läuft",
         "Das Update läuft noch.\n\nWird es jetzt abgebrochen, bleibt die Zentrale in ihren Bootloadern; "
         "das nächste „Start Update“ schließt das Update dann ab.",
         "Abbrechen", "Weiter aktualisieren"});
    if (!stop) return;
  }
  quitting_ = true;
  WriteSettingsMakingFolder(settings_, SettingsFolder(AppPath_));
  view_.CloseOptions();
  if (updating_) {
    // The running update still uses the session, port and clock: it ends
    // at its next wait, and the program with it (StartClicked).
    clock_->RequestStop();
    clock_->Wake();
    return;
  }
  view_.EndProgram();
}

void MainLogic::Tick() {
  if (updating_) ShowTimeNow();
}

void MainLogic::ShowTimeNow() {
  const double now = clock_->Now();
  std::string text = ClockText(time_.Elapsed(now)) + " vergangen";
  if (updating_ && !failed_)
    if (const auto left = time_.Left(now)) text += ", noch ca. " + ClockText(std::ceil(*left));
  view_.ShowTime(text);
}

void MainLogic::ShowStatus(const std::string& text) {
  time_.Step(clock_->Now(), text);
  view_.ShowStatus(text);
}

void MainLogic::ShowProgress(int percent) {
  time_.Progress(clock_->Now(), percent);
  view_.ShowProgress(percent);
}

void MainLogic::ShowSerialNumber(const std::string& text) { view_.ShowSerialNumber(text); }

void MainLogic::ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) {
  // Nothing is left to wait for while the box is open.
  failed_ = true;
  ShowTimeNow();
  view_.ShowError({kErrorBoxTitle, ErrorBoxBody(code, prompt, reason),
                   "Der Verlauf dieses Updates steht in der Datei\n" + Utf8FromPath(LogPath()) +
                       "\nBitte legen Sie diese Datei bei, wenn Sie Hilfe suchen."});
}

void MainLogic::SetUpdateButtonEnabled(bool enabled) {
  // Another file or new settings under a running update would change what
  // it works on, or let a second update start inside it.
  view_.SetRunning(!enabled);
}

}  // namespace ve2
