// ve2upd: the window program.
#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "app/gui/mainwin.h"
#include "app/newestfile.h"
#include "app/texts.h"
#include "platform/arguments.h"
#include "platform/paths.h"
#include "platform/programfolder.h"

namespace {

QString Q(ve2::Tx id) { return QString::fromStdString(ve2::T(id)); }
QString Q(ve2::Tx id, const QString& a) { return QString::fromStdString(ve2::T(id, {a.toStdString()})); }
QString Q(ve2::Tx id, const QString& a, const QString& b) {
  return QString::fromStdString(ve2::T(id, {a.toStdString(), b.toStdString()}));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ve2upd"));
  QApplication::setApplicationVersion(QStringLiteral(VE2_VERSION_TEXT));
  // Chosen before the first text, the command line's mistakes included.
  std::vector<std::string> args = ve2::Utf8Arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  ve2::SetLang(ve2::StartLang(ve2::LangFlag(args)));
  // Qt's own buttons and dialogs speak the windows' language: German from
  // Qt's translations (where installed), English as Qt is built.
  QTranslator qtTexts;
  if (ve2::CurrentLang() == ve2::Lang::De &&
      qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  // The window ends the program itself, once a running update has let go.
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser parser;
  parser.setApplicationDescription(Q(ve2::Tx::GuiDescription));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption dir(QStringLiteral("dir"), Q(ve2::Tx::GuiDirHelp), QStringLiteral("DIR"));
  parser.addOption(dir);
  const QCommandLineOption lang(QStringLiteral("lang"), Q(ve2::Tx::GuiLangHelp), QStringLiteral("de|en"));
  parser.addOption(lang);
  parser.addPositionalArgument(Q(ve2::Tx::GuiFileArg), Q(ve2::Tx::GuiFileHelp));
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
    mistake = Q(ve2::Tx::GuiOneFile, parser.positionalArguments().join(QStringLiteral(" ")));
  } else if (parser.isSet(dir) && parser.value(dir).isEmpty()) {
    mistake = Q(ve2::Tx::CliNeedsValue, QStringLiteral("--dir"));
  } else if (parser.isSet(dir) && parser.value(dir).startsWith(QStringLiteral("--"))) {
    mistake = Q(ve2::Tx::CliNeedsValueNotOption, QStringLiteral("--dir"), parser.value(dir));
  } else if (parser.isSet(lang) && !ve2::LangFromName(parser.value(lang).toStdString())) {
    mistake = Q(ve2::Tx::CliBadLang, parser.value(lang));
  }
  if (!mistake.isEmpty()) {
    const QString text = QStringLiteral("ve2upd: ") + mistake + QStringLiteral("\n") + Q(ve2::Tx::GuiMoreHelp);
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
