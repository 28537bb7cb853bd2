#include "app/gui/mainwin.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "app/errortext.h"
#include "app/gui/optwin.h"
#include "app/newestfile.h"
#include "app/trace.h"
#include "app/updatesequence.h"
#include "loconet/comport.h"
#include "platform/paths.h"
#include "platform/qt/anyport.h"
#include "platform/qt/eventloopclock.h"
#include "platform/qt/portlist.h"
#include "session/session.h"
#include "updatefile/updfile.h"

#include "app/gui/ve2icon.xpm"

namespace ve2 {
namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QString VersionText() {
  return QStringLiteral("%1.%2.%3").arg(VE2_VERSION_MAJOR).arg(VE2_VERSION_MINOR).arg(VE2_VERSION_PATCH);
}

QLabel* NamedLabel(const char* name, const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The texts the status line must show in full.
constexpr const char* kWidestStatus[] = {
    "Teste auf 'SPU im Bootloadermodus'", "Gerät in Updatemodus versetzen", " *** Fertig ***  999.9min"};

}  // namespace

MainWin::MainWin(std::filesystem::path appPath, QWidget* parent)
    : QMainWindow(parent),
      AppPath_(std::move(appPath)),
      clock_(std::make_unique<EventLoopClock>()),
      port_(std::make_unique<AnyPort>()) {
  setObjectName(QStringLiteral("MainWin"));
  BuildControls();
  Form_Load();
}

MainWin::~MainWin() = default;

void MainWin::BuildControls() {
  Datei_menu = menuBar()->addMenu(QStringLiteral("Datei"));
  Datei_menu->setObjectName(QStringLiteral("Datei_menu"));
  Load_menu = Datei_menu->addAction(QStringLiteral("Datei laden"), this, &MainWin::Load_menu_Click);
  Load_menu->setObjectName(QStringLiteral("Load_menu"));
  Opt_menu = Datei_menu->addAction(QStringLiteral("Optionen"), this, &MainWin::Opt_menu_Click);
  Opt_menu->setObjectName(QStringLiteral("Opt_menu"));
  ende_menu = Datei_menu->addAction(QStringLiteral("Beenden"), this, &MainWin::ende_menu_Click);
  ende_menu->setObjectName(QStringLiteral("ende_menu"));

  auto* central = new QWidget(this);
  setCentralWidget(central);
  // Room for a port path beside its caption and a long status line.
  central->setMinimumWidth(fontMetrics().averageCharWidth() * 46);

  PicZR = new QLabel(central);
  PicZR->setObjectName(QStringLiteral("PicZR"));
  PicZR->setPixmap(QPixmap(ve2icon_xpm));
  PicZR->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  Ver_txt = NamedLabel("Ver_txt", "- - -", central);
  Date_txt = NamedLabel("Date_txt", "- - -", central);
  Seri_Lbl = NamedLabel("Seri_Lbl", "ZR-Seriennr.:", central);
  SerienTxt = NamedLabel("SerienTxt", "  -----", central);
  ComPortNrTxt = NamedLabel("ComPortNrTxt", "ComPortNr", central);
  BdRtTxt = NamedLabel("BdRtTxt", "Baudrate", central);

  auto* facts = new QGridLayout;
  facts->setHorizontalSpacing(fontMetrics().averageCharWidth() * 2);
  const struct {
    QLabel* caption;
    QLabel* value;
  } rows[] = {
      {NamedLabel("Label1", "Version:", central), Ver_txt},
      {NamedLabel("Label2", "Datum:", central), Date_txt},
      {Seri_Lbl, SerienTxt},
      {NamedLabel("Label4", "ComPort Nr.:", central), ComPortNrTxt},
      {NamedLabel("Label5", "Baudrate:", central), BdRtTxt},
  };
  int row = 0;
  for (const auto& r : rows) {
    r.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addWidget(r.caption, row, 0);
    facts->addWidget(r.value, row, 1);
    ++row;
  }
  facts->setColumnStretch(1, 1);

  auto* top = new QHBoxLayout;
  top->addWidget(PicZR, 0, Qt::AlignTop);
  top->addSpacing(fontMetrics().averageCharWidth() * 2);
  top->addLayout(facts, 1);

  auto* Line1 = new QFrame(central);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);

  InfoTxt = NamedLabel("InfoTxt", "-", central);
  int widest = 0;
  for (const char* text : kWidestStatus)
    widest = std::max(widest, InfoTxt->fontMetrics().horizontalAdvance(QString::fromUtf8(text)));
  InfoTxt->setMinimumWidth(widest + InfoTxt->fontMetrics().averageCharWidth() * 2);

  ProzBalken = new QProgressBar(central);
  ProzBalken->setObjectName(QStringLiteral("ProzBalken"));
  ProzBalken->setRange(0, 100);
  ProzBalken->setTextVisible(false);
  ProzTxt = NamedLabel("ProzTxt", "100%", central);
  ProzTxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ProzTxt->setMinimumWidth(ProzTxt->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
  auto* bar = new QHBoxLayout;
  bar->addWidget(ProzBalken, 1);
  bar->addWidget(ProzTxt);

  Update_But = new QPushButton(QStringLiteral("Start Update"), central);
  Update_But->setObjectName(QStringLiteral("Update_But"));
  Update_But->setDefault(true);
  connect(Update_But, &QPushButton::clicked, this, &MainWin::Update_But_Click);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Update_But);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(central);
  layout->addLayout(top);
  layout->addWidget(Line1);
  layout->addWidget(InfoTxt);
  layout->addLayout(bar);
  layout->addSpacing(fontMetrics().height() / 2);
  layout->addLayout(buttons);
  layout->addStretch(1);
}

void MainWin::Form_Load() {
  // The start-up detectors are off and the image key is a constant in
  // every new session, so nothing is armed here.
  ShowProgress(0);
  setWindowTitle(QStringLiteral(" VE2 Update - Ver.: ") + VersionText());
  Seri_Lbl->setText(QStringLiteral("ZR-Seriennr.:"));
  setWindowIcon(QIcon());
  setWindowIcon(QIcon(PicZR->pixmap()));

  UpdFileName_ = FindNewestUpdateFile(AppPath_);
  if (!UpdFileName_.empty()) {
    ReadAndShowFile();
  } else {
    Ver_txt->setText(QStringLiteral("- ?? -"));
  }

  ReadSettings(settings_, SettingsReadFolder(AppPath_));
  ShowPortSettings();
}

void MainWin::ReadAndShowFile() {
  UpdateTables tables;
  int16_t err = 0;
  ReadUpdFile(tables, UpdFileName_, err);
  if (err == 0) {
    Ver_txt->setText(Q(tables.UpdVersion));
    Date_txt->setText(Q(tables.UpdDatum));
  } else {
    Ver_txt->setText(QStringLiteral(" ?? "));
    Date_txt->setText(QStringLiteral("-"));
  }
}

void MainWin::Load_menu_Click() {
  if (updating_) return;  // the tables belong to the running update
  QFileDialog dialog(this, QStringLiteral("Update-File"));
  dialog.setObjectName(QStringLiteral("CommonDialog"));
  dialog.setNameFilter(QStringLiteral("ZRB Dateien (*.ZRU)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QFileInfo current(Q(UpdFileName_));
  if (!UpdFileName_.empty() && current.isFile()) {
    dialog.setDirectory(current.absolutePath());
    dialog.selectFile(current.fileName());
  } else {
    dialog.setDirectory(Q(Utf8FromPath(AppPath_)));
  }
  // A cancel keeps the file in use and reads it again, as if the dialog
  // had handed back the name it opened with.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    UpdFileName_ = QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
  if (UpdFileName_.empty()) {
    Ver_txt->setText(QStringLiteral(" --- "));
    return;
  }
  ReadAndShowFile();
}

void MainWin::Opt_menu_Click() {
  if (updating_) return;
  if (!OptWin_) OptWin_ = new OptWin(*this);
  OptWin_->show();
  OptWin_->raise();
  OptWin_->activateWindow();
}

void MainWin::ende_menu_Click() { SaveSettingsAndQuit(); }

void MainWin::closeEvent(QCloseEvent* event) {
  // The window goes only with the program.
  event->ignore();
  SaveSettingsAndQuit();
}

void MainWin::SaveSettingsAndQuit() {
  if (quitting_) return;
  quitting_ = true;
  WriteSettingsMakingFolder(settings_, SettingsFolder(AppPath_));
  if (OptWin_) OptWin_->hide();
  hide();
  if (updating_) {
    // The running update still uses the session, port and clock: let it
    // end at its next wait; Update_But_Click ends the program after it.
    runningClock_->RequestStop();
    runningClock_->Wake();
    return;
  }
  emit QuitRequested();
}

void MainWin::Update_But_Click() {
  if (updating_ || quitting_) return;
  Clock& clock = lineClock_ ? *lineClock_ : static_cast<Clock&>(*clock_);
  SerialPort& port = linePort_ ? *linePort_ : static_cast<SerialPort&>(*port_);
  updating_ = true;
  runningClock_ = &clock;
  runningPort_ = &port;
  logWritten_ = false;
  clock.ClearStop();

  UpdateResult result;
  {
    Session s(clock, port, *this);
    runningLink_ = &s.link;
    s.AppPath = AppPath_;
    s.UpdFileName = UpdFileName_;
    trace_ = "VE2 Update " + VersionText().toStdString() + ", " +
             QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + "\n";
    trace_ += "Update-File: " + UpdFileName_ + "\n";
    trace_ += "ComPort: " + SettingText(settings_.ComPortNr) + "\n";
    const double start = clock.Now();
    s.link.Trace = [this, &clock, start](bool sent, const uint8_t* bytes, size_t size) {
      trace_ += TraceLine((clock.Now() - start) * 1000.0, sent, bytes, size);
      trace_ += '\n';
    };
    // What a LocoNet-over-TCP server says besides the messages.
    port_->SetNotice([this, &clock, start](const std::string& text) {
      char head[32];
      std::snprintf(head, sizeof head, "%11.3f !", (clock.Now() - start) * 1000.0);
      trace_ += head + (" " + text) + "\n";
    });
    const LineSettings line = LineSettingsFor(settings_);
    trace_ += "Baudrate: " + std::to_string(line.baud) + (line.rtscts ? " RTS/CTS" : "") + "\n";
    result = ::ve2::Update_But_Click(s, settings_.ComPortNr, line);
    port_->SetNotice({});
    runningLink_ = nullptr;
  }

  if (!logWritten_) {
    if (result.end == UpdateEnd::Done)
      WriteLog(DoneText(result.minutes));
    else if (result.end == UpdateEnd::CutOff)
      WriteLog("Abgebrochen");
    else
      WriteLog("Fehler " + std::to_string(result.code));
  }
  trace_.clear();
  trace_.shrink_to_fit();
  runningClock_ = nullptr;
  runningPort_ = nullptr;
  updating_ = false;
  if (quitting_) emit QuitRequested();
}

void MainWin::WriteLog(const std::string& end) {
  logWritten_ = true;
  const std::filesystem::path path = LogPath();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << trace_ << "Ende: " << end << "\n";
}

void MainWin::UseLine(Clock* clock, SerialPort* port) {
  lineClock_ = clock;
  linePort_ = port;
}

void MainWin::DisableUpdateBut() { Update_But->setEnabled(false); }
void MainWin::EnableUpdateBut() { Update_But->setEnabled(true); }

std::vector<PortInfo> MainWin::ListPorts() const { return portList_ ? portList_() : AvailablePorts(); }

void MainWin::ShowPortSettings() {
  // The rate the port runs at: in the fixed mode 115200 whatever is stored.
  const LineSettings line = LineSettingsFor(settings_);
  BdRtTxt->setText(settings_.Mode == InterfaceMode::Fixed ? QString::number(line.baud)
                                                          : Q(SettingText(settings_.Baudrate)));
  ComPortNrTxt->setText(Q(SettingText(settings_.ComPortNr)));
}

void MainWin::ShowStatus(const std::string& text) { InfoTxt->setText(Q(text)); }

void MainWin::ShowProgress(int percent) {
  ProzBalken->setValue(percent);
  ProzTxt->setText(QString::number(percent) + QLatin1Char('%'));
}

void MainWin::ShowSerialNumber(const std::string& text) { SerienTxt->setText(Q(text)); }

void MainWin::ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) {
  // Nothing more goes over the line after a failure, so the trace is
  // complete; written now, the file is there while the box names it.
  std::string lines = prompt;
  for (char& c : lines)
    if (c == '\r') c = '\n';
  std::string oneLine = prompt;
  for (char& c : oneLine)
    if (c == '\r') c = '|';
  // The cause (which file of the package, and why) stands in the box
  // itself, not only in its details.
  if (!reason.empty()) {
    lines += "\n" + reason;
    oneLine += "\n" + reason;
  }
  WriteLog("Fehler " + std::to_string(code) + ": " + oneLine);

  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kErrorBoxTitle), Q(lines), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ErrorBox"));
  // The line's own reason (a refused connection, a message the server
  // would not send) goes first.
  const std::string portReason = runningLink_ ? runningLink_->FailReason()
                                               : (linePort_ ? *linePort_ : static_cast<SerialPort&>(*port_)).ErrorText();
  box.setDetailedText((portReason.empty() ? QString() : Q(portReason) + QStringLiteral("\n\n")) +
                      QStringLiteral("Der Verlauf dieses Updates steht in der Datei\n%1\n"
                                     "Bitte legen Sie diese Datei bei, wenn Sie Hilfe suchen.")
                          .arg(QDir::toNativeSeparators(Q(Utf8FromPath(LogPath())))));
  box.exec();
}

void MainWin::SetUpdateButtonEnabled(bool enabled) {
  // Another file or new settings under a running update would change what
  // it works on, or let a second update start inside it.
  Update_But->setEnabled(enabled);
  Load_menu->setEnabled(enabled);
  Opt_menu->setEnabled(enabled);
}

}  // namespace ve2
