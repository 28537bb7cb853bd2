/*
 * Builds the options dialog as a child window of the main window and moves values between its
 * widgets and MainLogic. On show and on activation, event() asks the logic for the stored
 * OptionValues, and Fill() puts them into the radio buttons, the port text box and a freshly
 * rebuilt port list. When the dialog is activated from another program, the logic returns nothing
 * and the typed values stay. OK_But_Click reads the widgets back, hides the dialog and hands the
 * values to OptionsAccepted; the close box reports OptionsClosed instead, and both release the
 * logic's lock on "Start Update".
 */
#include "app/gui/optwin.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/gui/mainwin.h"
#include "app/texts.h"

namespace ve2 {
namespace {

// Drops every '&' from a shared text, so no character of it becomes a keyboard mnemonic marker in
// a label, group title or button.
QString Plain(Tx id) { return QString::fromStdString(T(id)).remove(QLatin1Char('&')); }

}  // namespace

OptWin::OptWin(MainWin& main) : QWidget(&main, Qt::Dialog), main_(main) {
  setObjectName(QStringLiteral("OptWin"));
  setWindowTitle(Plain(Tx::OptionsTitle));
  // The close box unloads the dialog; the next "Optionen" makes a new one.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* Frame3 = new QGroupBox(Plain(Tx::OptPort), this);
  Frame3->setObjectName(QStringLiteral("Frame3"));
  auto* Label1 = new QLabel(Plain(Tx::OptNumber), Frame3);
  Label1->setObjectName(QStringLiteral("Label1"));
  ComPortTxT = new QLineEdit(QStringLiteral("1"), Frame3);
  ComPortTxT->setObjectName(QStringLiteral("ComPortTxT"));
  // Room for a device path such as /dev/ttyUSB0.
  ComPortTxT->setMinimumWidth(ComPortTxT->fontMetrics().horizontalAdvance(QStringLiteral("/dev/ttyUSB10")) +
                              ComPortTxT->fontMetrics().averageCharWidth() * 2);
  Label1->setBuddy(ComPortTxT);
  // The ports the system knows; choosing one writes its name into the
  // text box, which stays free for any other.
  PortList = new QComboBox(Frame3);
  PortList->setObjectName(QStringLiteral("PortList"));
  PortList->setPlaceholderText(Plain(Tx::OptPorts));
  // activated fires only on a user's choice, not on the setCurrentIndex(-1) in FillPortList. The
  // item data holds the bare port name, while the shown text joins all of the port's columns.
  connect(PortList, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) ComPortTxT->setText(PortList->itemData(index).toString());
  });
  auto* portFrame = new QVBoxLayout(Frame3);
  portFrame->addWidget(PortList);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(Label1);
  portRow->addWidget(ComPortTxT, 1);
  portFrame->addLayout(portRow);

  auto* Frame1 = new QGroupBox(Plain(Tx::OptBaud), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  auto* rateRow = new QHBoxLayout(Frame1);
  for (size_t i = 0; i < BdrtOpt.size(); ++i) {
    BdrtOpt[i] = new QRadioButton(QString::number(kRates[i]), Frame1);
    BdrtOpt[i]->setObjectName(QStringLiteral("BdrtOpt%1").arg(i));
  }
  // Screen order differs from index order: indices 0, 1, 2, 4, 3 show 9600, 16666, 19200, 57600,
  // 115200, while each button's index stays tied to kRates.
  const size_t onScreen[] = {0, 1, 2, 4, 3};
  for (size_t i : onScreen) rateRow->addWidget(BdrtOpt[i]);

  auto* Frame2 = new QGroupBox(Plain(Tx::OptMode), this);
  Frame2->setObjectName(QStringLiteral("Frame2"));
  auto* modeColumn = new QVBoxLayout(Frame2);
  const Tx modeTexts[] = {Tx::ModeFixed, Tx::ModeRate, Tx::ModeRtsCts};
  for (size_t i = 0; i < ModeOpt.size(); ++i) {
    ModeOpt[i] = new QRadioButton(Plain(modeTexts[i]), Frame2);
    ModeOpt[i]->setObjectName(QStringLiteral("ModeOpt%1").arg(i));
    modeColumn->addWidget(ModeOpt[i]);
  }

  OK_But = new QPushButton(Plain(Tx::OptOk), this);
  OK_But->setObjectName(QStringLiteral("OK_But"));
  connect(OK_But, &QPushButton::clicked, this, &OptWin::OK_But_Click);
  connect(ComPortTxT, &QLineEdit::returnPressed, this, &OptWin::OK_But_Click);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OK_But);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Frame3);
  layout->addWidget(Frame1);
  layout->addWidget(Frame2);
  layout->addLayout(buttons);
  // The dialog takes its layout's size hint and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Both a Show and a WindowActivate go through OptionsOpened, so the lock on "Start Update" is set
// on either path; a first show may fill twice with the same stored values.
bool OptWin::event(QEvent* event) {
  // Showing counts as well: where focus follows the mouse, a new dialog
  // may not become active at once, and it must not show stale values.
  if (event->type() == QEvent::Show) Fill(main_.logic().OptionsOpened());
  if (event->type() == QEvent::WindowActivate)
    if (const auto values = main_.logic().OptionsActivated(main_.activation().FromOwnWindow(this))) Fill(*values);
  return QWidget::event(event);
}

// Same path as a Show event, for callers outside the event loop.
void OptWin::Form_Activate() { Fill(main_.logic().OptionsOpened()); }

void OptWin::Fill(const OptionValues& values) {
  // A stored rate that matches no entry of kRates checks no button here, so OK_But_Click then
  // reports baud 0 unless the user picks one.
  for (size_t i = 0; i < BdrtOpt.size(); ++i)
    if (values.baud == kRates[i]) BdrtOpt[i]->setChecked(true);
  // The mode's enum value is used directly as the index into ModeOpt, which holds three buttons.
  ModeOpt[static_cast<size_t>(values.mode)]->setChecked(true);
  ComPortTxT->setText(QString::fromStdString(values.port));
  FillPortList();
}

void OptWin::FillPortList() {
  // Anew on each activation: an adapter may have been plugged in meanwhile.
  PortList->clear();
  for (const PortInfo& port : main_.ListPorts()) {
    QStringList columns;
    for (const std::string& c : PortInfoColumns(port))
      if (!c.empty()) columns << QString::fromStdString(c);
    PortList->addItem(columns.join(QStringLiteral("  ")), QString::fromStdString(port.name));
  }
  // Index -1 shows the placeholder, so no port looks chosen and the text box is not overwritten.
  PortList->setCurrentIndex(-1);
}

void OptWin::OK_But_Click() {
  OptionValues values;
  values.baud = 0;
  // Stays 0 when no rate button is checked; OptionsAccepted then keeps the stored rate.
  for (size_t i = 0; i < BdrtOpt.size(); ++i)
    if (BdrtOpt[i]->isChecked()) values.baud = kRates[i];
  for (size_t i = 0; i < ModeOpt.size(); ++i)
    if (ModeOpt[i]->isChecked()) values.mode = static_cast<InterfaceMode>(i);
  values.port = ComPortTxT->text().toStdString();
  // Hidden, not closed: closeEvent does not run, so the logic hears of the end only once, through
  // OptionsAccepted, which calls OptionsClosed itself.
  hide();
  main_.logic().OptionsAccepted(values);
}

// The close box path: it discards the fields and only releases the logic's lock.
void OptWin::closeEvent(QCloseEvent* event) {
  main_.logic().OptionsClosed();
  QWidget::closeEvent(event);
}

}  // namespace ve2
