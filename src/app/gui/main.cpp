// ve2upd: the window program.
#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "app/gui/mainwin.h"
#include "app/newestfile.h"
#include "platform/paths.h"
#include "platform/programfolder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ve2upd"));
  QApplication::setApplicationVersion(QStringLiteral(VE2_VERSION_TEXT));
  // The windows speak German, so do Qt's own buttons and dialogs (where
  // Qt's translations are installed).
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  // The window ends the program itself, once a running update has let go.
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("VE2 Update: neue Firmware und Daten in die Zentrale schreiben."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption dir(QStringLiteral("dir"),
                               QStringLiteral("Ordner mit den Update-Dateien (*.ZRU), ihren Images und VE2_Upd.INF; "
                                              "dort entsteht auch VE2_Upd.log (Standard: der Ordner des Programms)."),
                               QStringLiteral("DIR"));
  parser.addOption(dir);
  parser.addPositionalArgument(QStringLiteral("DATEI.ZRU"),
                               QStringLiteral("Diese Update-Datei statt der neuesten im Ordner."));
  // A mistake on the command line ends the program with 2, as ve2upd-cli
  // does; "--dir --help" has forgotten the folder, it does not name one.
  QString mistake;
  if (!parser.parse(QApplication::arguments())) {
    mistake = parser.errorText();
  } else if (parser.isSet(QStringLiteral("help"))) {
    parser.showHelp(0);
  } else if (parser.isSet(QStringLiteral("version"))) {
    parser.showVersion();
  } else if (parser.positionalArguments().size() > 1) {
    mistake = QStringLiteral("nur eine Update-Datei, nicht ") + parser.positionalArguments().join(QStringLiteral(" "));
  } else if (parser.isSet(dir) && parser.value(dir).isEmpty()) {
    mistake = QStringLiteral("--dir braucht einen Wert");
  } else if (parser.isSet(dir) && parser.value(dir).startsWith(QStringLiteral("--"))) {
    mistake = QStringLiteral("--dir braucht einen Wert, nicht die Option ") + parser.value(dir);
  }
  if (!mistake.isEmpty()) {
    const QString text = QStringLiteral("ve2upd: %1\nMehr mit: ve2upd --help\n").arg(mistake);
#ifdef _WIN32
    // A window program has no console to write to.
    QMessageBox::warning(nullptr, QStringLiteral("VE2 Update"), text);
#else
    std::fputs(qPrintable(text), stderr);
#endif
    return 2;
  }

  std::error_code ec;
  const std::filesystem::path folder = parser.isSet(dir)
                                           ? std::filesystem::absolute(ve2::PathFromUtf8(parser.value(dir).toStdString()), ec)
                                           : ve2::ProgramFolder();
  std::string file;
  if (!parser.positionalArguments().isEmpty())
    file = ve2::GivenUpdateFile(folder, parser.positionalArguments().constFirst().toStdString(),
                                std::filesystem::current_path(ec));
  ve2::MainWin window(folder, nullptr, file);
  QObject::connect(&window, &ve2::MainWin::QuitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
#ifndef QT_NO_SESSIONMANAGER
  // The desktop session asks to end: not while an update runs, which would
  // leave the command station in its boot loaders.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager& manager) {
    if (window.logic().SessionEndRefusal() && manager.allowsInteraction()) {
      manager.cancel();
      manager.release();
    }
  });
#endif
  // The session ends anyway: a running update stops cleanly and the
  // settings are written before the program goes (nothing more when it
  // ends by its own "Beenden").
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.logic().SessionEnding(); });
  window.EndOnSignals();
  window.show();
  return app.exec();
}
