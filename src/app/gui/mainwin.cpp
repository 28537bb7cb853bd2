/*
 * Builds the main window's widgets and hands the user's menu clicks, keys, focus and close
 * requests on to MainLogic. In turn it implements MainView, through which the logic sets texts,
 * progress, enabled items, dialogs and the program's end. Reports from the runner's thread arrive
 * through Wake, which queues MainLogic::OnReports onto the window's thread. Outside Windows,
 * termination signals write a byte to a pipe, and a socket notifier on the window's thread turns
 * that byte into SessionEnding. ElidedLabel paints long texts elided in the middle, and
 * ActivationTracker follows which of the program's windows was active last.
 */
#include "app/gui/mainwin.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/gui/optwin.h"
#include "app/texts.h"
#include "platform/paths.h"
#include "platform/qt/portlist.h"
#include "platform/qt/qtline.h"

#include "app/gui/ve2icon.xpm"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#endif

namespace ve2 {
namespace {

#ifndef _WIN32
// A byte here tells the window's thread that a signal came: a signal
// handler may write, but not touch the window.
int g_endFd = -1;

// Only write() is used here, as it is one of the calls a signal handler may make. Its result is
// ignored because, when the non-blocking pipe is full, a byte is already waiting for the notifier.
extern "C" void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_endFd, &byte, 1);
}
#endif

// fromStdString reads the string as UTF-8.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// A window text of the catalogue as this window shows it: menu items and
// labels without the key mark the Windows window has.
QString Plain(Tx id) { return Q(T(id)).remove(QLatin1Char('&')); }

// The object name lets the label be found by name. Plain text format shows catalogue texts and
// file names literally, even when they hold markup.
QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

ElidedLabel* NamedElidedLabel(const char* name, QWidget* parent) {
  auto* label = new ElidedLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The texts the status line must show in full.
std::vector<std::string> WidestStatus() { return {T(Tx::StepTestSpu), T(Tx::StepEnter), T(Tx::Done, {"999.9"})}; }

}  // namespace

QSize ElidedLabel::minimumSizeHint() const {
  // A few characters and the ellipsis; the rest is elided.
  return {fontMetrics().averageCharWidth() * 12, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::SetText(const QString& text, const QString& tip) {
  setText(text);
  tip_ = tip;
  UpdateTip();
}

void ElidedLabel::UpdateTip() {
  // Compares the pixel width of the whole text with the contents width: a 300 px text in a 200 px
  // label counts as elided.
  const bool elided = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
  // A given tip always wins, so a file's full path is shown even when its name fits. Without one,
  // the whole text becomes the tip only while it is elided.
  setToolTip(!tip_.isEmpty() ? tip_ : elided ? text() : QString());
}

// A new width can change whether the text is elided, so the tooltip is judged again.
void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  UpdateTip();
}

// Draws instead of QLabel so that only the shown copy is elided, while text() keeps the whole
// string; alignment and enabled state are still honoured.
void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
  style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

// Installed on the application, the filter sees the activation events of every window of the
// program.
ActivationTracker::ActivationTracker() { QApplication::instance()->installEventFilter(this); }

bool ActivationTracker::eventFilter(QObject* watched, QEvent* event) {
  // Seen before the window itself sees it.
  if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) return false;
  if (event->type() == QEvent::WindowActivate) {
    // For example, when the options dialog is activated while the main window was active,
    // previous_ becomes the main window and FromOwnWindow(dialog) is true.
    previous_ = current_;
    current_ = static_cast<QWidget*>(watched);
  } else if (event->type() == QEvent::WindowDeactivate && !QApplication::activeWindow()) {
    // The next activation then moves this null into previous_, so FromOwnWindow is false after a
    // return from another program.
    current_ = nullptr;  // another program's window is active now
  }
  // Never consumes an event; it only watches.
  return false;
}

// activation_ is declared before logic_, so the tracker exists before the logic is built. The
// logic gets this window as its view and MakeQtLine as the maker of its lines.
MainWin::MainWin(std::filesystem::path appPath, QWidget* parent, std::string file)
    : QMainWindow(parent), logic_(*this, std::move(appPath), MakeQtLine, std::move(file)) {
  setObjectName(QStringLiteral("MainWin"));
  // The widgets must exist before Load, so that any view call it makes finds them.
  BuildControls();
  // The time display also moves on during the restart waits, when no
  // progress comes.
  tick_.setInterval(500);
  // The timer only runs while Offer asks for ticking.
  connect(&tick_, &QTimer::timeout, this, [this] { logic_.Tick(); });
  logic_.Load();
}

MainWin::~MainWin() = default;

void MainWin::BuildControls() {
  // The menu title keeps its & mark and so gets a keyboard mnemonic, unlike the items stripped by
  // Plain.
  Datei_menu = menuBar()->addMenu(Q(T(Tx::MenuFile)));
  Datei_menu->setObjectName(QStringLiteral("Datei_menu"));
  Load_menu = Datei_menu->addAction(Plain(Tx::MenuLoad), this, [this] { logic_.LoadFileClicked(); });
  Load_menu->setObjectName(QStringLiteral("Load_menu"));
  Load_menu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  Check_menu = Datei_menu->addAction(Plain(Tx::MenuCheck), this, [this] { logic_.CheckClicked(); });
  Check_menu->setObjectName(QStringLiteral("Check_menu"));
  Probe_menu = Datei_menu->addAction(Plain(Tx::MenuProbe), this, [this] { logic_.ProbeClicked(); });
  Probe_menu->setObjectName(QStringLiteral("Probe_menu"));
  Opt_menu = Datei_menu->addAction(Plain(Tx::MenuOptions), this, [this] { logic_.OptionsClicked(); });
  Opt_menu->setObjectName(QStringLiteral("Opt_menu"));
  Datei_menu->addSeparator();
  ende_menu = Datei_menu->addAction(Plain(Tx::MenuQuit), this, [this] { logic_.QuitClicked(); });
  ende_menu->setObjectName(QStringLiteral("ende_menu"));
  ende_menu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  auto* central = new QWidget(this);
  setCentralWidget(central);

  PicZR = new QLabel(central);
  PicZR->setObjectName(QStringLiteral("PicZR"));
  PicZR->setPixmap(QPixmap(ve2icon_xpm));
  PicZR->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  Ver_txt = NamedLabel("Ver_txt", "- - -", central);
  Date_txt = NamedLabel("Date_txt", "- - -", central);
  DateiTxt = NamedElidedLabel("DateiTxt", central);
  Seri_Lbl = NamedLabel("Seri_Lbl", Plain(Tx::LabelSerial), central);
  SerienTxt = NamedLabel("SerienTxt", kNoSerialText, central);
  ComPortNrTxt = NamedElidedLabel("ComPortNrTxt", central);
  BdRtTxt = NamedLabel("BdRtTxt", Plain(Tx::BaudUnknown), central);

  auto* facts = new QGridLayout;
  facts->setHorizontalSpacing(fontMetrics().averageCharWidth() * 2);
  const struct {
    QLabel* caption;
    QLabel* value;
  } rows[] = {
      {NamedLabel("Label6", Plain(Tx::LabelFile), central), DateiTxt},
      {NamedLabel("Label1", Plain(Tx::LabelVersion), central), Ver_txt},
      {NamedLabel("Label2", Plain(Tx::LabelDate), central), Date_txt},
      {Seri_Lbl, SerienTxt},
      {NamedLabel("Label4", Plain(Tx::LabelPort), central), ComPortNrTxt},
      {NamedLabel("Label5", Plain(Tx::LabelBaud), central), BdRtTxt},
  };
  int row = 0;
  // Captions go in column 0 and values in column 1. Values can be selected with the mouse, so
  // version, serial number or port can be copied.
  for (const auto& r : rows) {
    r.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addWidget(r.caption, row, 0);
    facts->addWidget(r.value, row, 1);
    ++row;
  }
  // Only the value column takes extra width.
  facts->setColumnStretch(1, 1);

  auto* top = new QHBoxLayout;
  top->addWidget(PicZR, 0, Qt::AlignTop);
  top->addSpacing(fontMetrics().averageCharWidth() * 2);
  top->addLayout(facts, 1);

  auto* Line1 = new QFrame(central);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);

  InfoTxt = NamedLabel("InfoTxt", kNoStatusText, central);
  int widest = 0;
  // Width of the widest fixed status text plus two average characters, with "999.9" standing for
  // the longest percentage. This keeps the layout from jumping when the status changes.
  for (const std::string& text : WidestStatus())
    widest = std::max(widest, InfoTxt->fontMetrics().horizontalAdvance(Q(text)));
  InfoTxt->setMinimumWidth(widest + InfoTxt->fontMetrics().averageCharWidth() * 2);

  ProzBalken = new QProgressBar(central);
  ProzBalken->setObjectName(QStringLiteral("ProzBalken"));
  ProzBalken->setRange(0, 100);
  ProzBalken->setTextVisible(false);
  ProzTxt = NamedLabel("ProzTxt", "100%", central);
  ProzTxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for "100%" keeps the bar from shifting as the number grows.
  ProzTxt->setMinimumWidth(ProzTxt->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
  auto* bar = new QHBoxLayout;
  bar->addWidget(ProzBalken, 1);
  bar->addWidget(ProzTxt);

  ZeitTxt = NamedLabel("ZeitTxt", "", central);
  ZeitTxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for both time texts at once, measured with "0:00:00" in each.
  ZeitTxt->setMinimumWidth(ZeitTxt->fontMetrics().horizontalAdvance(
      Q(T(Tx::TimePassed, {"0:00:00"}) + T(Tx::TimeLeft, {"0:00:00"}))));
  SchrittTxt = NamedLabel("SchrittTxt", "", central);
  auto* under = new QHBoxLayout;
  under->addWidget(SchrittTxt, 1);
  under->addWidget(ZeitTxt);

  Update_But = new QPushButton(Plain(Tx::StartUpdate), central);
  Update_But->setObjectName(QStringLiteral("Update_But"));
  Update_But->setAutoDefault(true);  // Return starts the update while the button has focus
  Update_But->setFocus();
  // Its keys and the focus reaching it are judged by the window logic;
  // clicked then comes from the mouse alone.
  Update_But->installEventFilter(this);
  // Keys never reach clicked (see eventFilter), so this is the mouse path only.
  connect(Update_But, &QPushButton::clicked, this, [this] { logic_.StartClicked(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Update_But);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(central);
  layout->addLayout(top);
  layout->addWidget(Line1);
  layout->addWidget(InfoTxt);
  layout->addLayout(bar);
  layout->addLayout(under);
  layout->addSpacing(fontMetrics().height() / 2);
  layout->addLayout(buttons);
  // The final stretch keeps the controls at the top when the window grows.
  layout->addStretch(1);
}

void MainWin::closeEvent(QCloseEvent* event) {
  // The window goes only with the program, and during an update only when
  // the user confirms.
  event->ignore();
  // Whether and when the program ends is decided there; an end comes through EndProgram.
  logic_.QuitClicked();
}

bool MainWin::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Update_But) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
      // Return, Enter and Space are swallowed on press and on release, so QPushButton never emits
      // clicked for them. Only a first press, not an auto-repeat, reaches StartKey, so holding a
      // key calls it once.
      if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) logic_.StartKey();
      return true;
    }
    case QEvent::FocusIn: {
      const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
      // Only focus moved by the user is reported. Offer sets focus with OtherFocusReason, which
      // therefore does not call StartFocused back.
      if (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::MouseFocusReason ||
          why == Qt::ShortcutFocusReason)
        logic_.StartFocused();
      return false;
    }
    default:
      return false;
  }
}

void MainWin::EndOnSignals() {
#ifndef _WIN32
  int fds[2];
  // Without a pipe the signals keep their default action.
  if (pipe(fds) != 0) return;
  // Non-blocking on both ends: the handler's write cannot hang, and the drain loop ends when read
  // finds the pipe empty.
  for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Set before the handlers are installed, so a handler never writes to -1.
  g_endFd = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this, fd = fds[0]] {
    char bytes[16];
    // Empties the pipe, so several quick signals lead to one SessionEnding per activation.
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    logic_.SessionEnding();
  });
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  // With an empty mask and no flags, each of the three signals runs OnEndSignal.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
#endif
}

void MainWin::UseLine(Clock* clock, SerialPort* port) {
  // Both are needed; with either missing the program's own Qt line is used again.
  if (clock && port)
    logic_.UseLines([clock, port] { return std::make_unique<BorrowedLine>(*clock, *port); });
  else
    logic_.UseLines(MakeQtLine);
}

// A list set by UsePortList takes precedence over the system's ports.
std::vector<PortInfo> MainWin::ListPorts() const { return portList_ ? portList_() : AvailablePorts(); }

void MainWin::SetTitle(const std::string& title) {
  setWindowTitle(Q(title));
  // The window icon is taken from the picture in the window.
  setWindowIcon(QIcon(PicZR->pixmap()));
}

void MainWin::ShowFile(const std::string& version, const std::string& date, const std::string& name,
                       const std::string& path) {
  Ver_txt->setText(Q(version));
  Date_txt->setText(Q(date));
  // The full path, with the platform's separators, is the tooltip of the file name.
  DateiTxt->SetText(Q(name), QDir::toNativeSeparators(Q(path)));
}

void MainWin::ShowPortSettings(const std::string& port, const std::string& baud) {
  // No tip here, so the port gets a tooltip only while it is elided.
  ComPortNrTxt->SetText(Q(port));
  BdRtTxt->setText(Q(baud));
}

void MainWin::ShowStatus(const std::string& text) { InfoTxt->setText(Q(text)); }

void MainWin::ShowProgress(int percent) {
  ProzBalken->setValue(percent);
  // For example, 42 shows "42%" beside the bar.
  ProzTxt->setText(QString::number(percent) + QLatin1Char('%'));
}

void MainWin::ShowSerialNumber(const std::string& text) { SerienTxt->setText(Q(text)); }

void MainWin::ShowTime(const std::string& text) { ZeitTxt->setText(Q(text)); }

void MainWin::ShowStep(const std::string& text) { SchrittTxt->setText(Q(text)); }

void MainWin::Offer(const Offers& offers) {
  // Disabled, the button loses the focus; it gets it back only where a
  // key may start an update.
  Update_But->setEnabled(offers.start);
  // Only when no widget of the window has focus, as after disabling the button took it away.
  if (offers.focusStart && !focusWidget()) Update_But->setFocus(Qt::OtherFocusReason);
  Load_menu->setEnabled(offers.files);
  Check_menu->setEnabled(offers.files);
  Probe_menu->setEnabled(offers.files);
  Opt_menu->setEnabled(offers.files);
  // start() would restart the interval, so a running timer is left alone.
  if (offers.ticking && !tick_.isActive())
    tick_.start();
  else if (!offers.ticking)
    tick_.stop();
}

void MainWin::Wake() {
  // From the runner's thread: a queued call, taken on the window's thread.
  QMetaObject::invokeMethod(this, [this] { logic_.OnReports(); }, Qt::QueuedConnection);
}

void MainWin::ShowError(const ErrorBoxText& box) {
  // Modal: exec returns only after OK.
  QMessageBox dialog(QMessageBox::Critical, Q(box.title), Q(box.text), QMessageBox::Ok, this);
  dialog.setObjectName(QStringLiteral("ErrorBox"));
  dialog.setTextFormat(Qt::PlainText);
  dialog.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The details go into the box's expandable section.
  dialog.setDetailedText(Q(box.details));
  dialog.exec();
}

void MainWin::ShowReport(const std::string& title, const std::string& text) {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("CheckReport"));
  dialog.setWindowTitle(Q(title));
  auto* report = new QPlainTextEdit(Q(text), &dialog);
  report->setObjectName(QStringLiteral("ReportTxt"));
  report->setReadOnly(true);
  report->setLineWrapMode(QPlainTextEdit::NoWrap);
  report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Sized for about 80 columns and 20 lines of the fixed font.
  report->setMinimumSize(report->fontMetrics().averageCharWidth() * 80, report->fontMetrics().height() * 20);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(report);
  layout->addWidget(buttons);
  dialog.exec();
}

void MainWin::AskQuit(const Question& question) {
  // Open, not exec: the window's events (the runner's reports among them)
  // go on while the question waits for its answer.
  auto* box = new QMessageBox(QMessageBox::Warning, Q(question.title), Q(question.text), QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("QuitQuestion"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  QPushButton* yes = box->addButton(Q(question.yes), QMessageBox::DestructiveRole);
  yes->setObjectName(QStringLiteral("StopButton"));
  QPushButton* no = box->addButton(Q(question.no), QMessageBox::RejectRole);
  no->setObjectName(QStringLiteral("GoOnButton"));
  // Both Return and Escape pick "go on", so neither key stops an update by accident.
  box->setDefaultButton(no);
  box->setEscapeButton(no);
  connect(box, &QMessageBox::finished, this, [this, box, yes] {
    // CloseQuestion clears question_ before its reject, so that finished does not count as an
    // answer.
    if (question_ != box) return;  // taken away unanswered
    question_ = nullptr;
    logic_.QuitAnswered(box->clickedButton() == yes);
  });
  // Set before open, so finished can compare against it.
  question_ = box;
  box->open();
}

void MainWin::CloseQuestion() {
  // QPointer is null once the box has deleted itself.
  if (QMessageBox* box = question_) {
    question_ = nullptr;
    // Closing deletes the box through WA_DeleteOnClose.
    box->reject();
  }
}

std::optional<std::string> MainWin::ChooseUpdateFile(const std::string& folder, const std::string& current) {
  QFileDialog dialog(this, Plain(Tx::FileDialogTitle));
  dialog.setObjectName(QStringLiteral("CommonDialog"));
  dialog.setNameFilter(Plain(Tx::FileFilter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDirectory(Q(folder));
  // Only the name is preselected; the folder comes from setDirectory.
  if (!current.empty()) dialog.selectFile(QFileInfo(Q(current)).fileName());
  // Cancel, or no file chosen, gives nullopt.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
}

void MainWin::ShowOptions() {
  // Made once and kept. If the dialog is destroyed, QPointer becomes null and a new one is made.
  if (!OptWin_) OptWin_ = new OptWin(*this);
  OptWin_->show();
  OptWin_->raise();
  OptWin_->activateWindow();
}

void MainWin::CloseOptions() {
  // Hidden, not deleted, so the next ShowOptions shows the same dialog again.
  if (OptWin_) OptWin_->hide();
}

void MainWin::EndProgram() {
  // main connects QuitRequested queued, so the quit comes after this call has returned.
  hide();
  emit QuitRequested();
}

}  // namespace ve2
