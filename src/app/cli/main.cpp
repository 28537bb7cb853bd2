// ve2upd-cli: the update without windows, for scripts, service benches and
// machines without a desktop.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/cli/cliargs.h"
#include "app/cli/cliplatform.h"
#include "app/cli/cliview.h"
#include "app/errortext.h"
#include "app/packagecheck.h"
#include "app/trace.h"
#include "app/updatelog.h"
#include "app/updatesequence.h"
#include "platform/arguments.h"
#include "platform/paths.h"
#include "platform/programfolder.h"
#include "loconet/comport.h"
#include "settings/settings.h"
#include "settings/settingsfolder.h"
#include "updatefile/updfile.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#endif

namespace {

using namespace ve2;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCutOff = 130;  // as the shell reports an end by SIGINT

// The clock whose waits a stop signal ends; set before the handlers go in.
std::atomic<Clock*> g_stopClock{nullptr};
static_assert(std::atomic<Clock*>::is_always_lock_free, "used in a signal handler");
#ifndef _WIN32
// A byte written here wakes the event loop, where a wait may sleep until
// its deadline: a signal handler may write, but not post an event.
int g_wakeFd = -1;
#endif

bool IsTerminal(FILE* f) {
#ifdef _WIN32
  return _isatty(_fileno(f)) != 0;
#else
  return isatty(fileno(f)) != 0;
#endif
}

// Stop requests so far, of any kind: the second one ends the program at
// once, also inside a step that blocks (a connect to a full listener).
std::atomic<int> g_stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

#ifdef _WIN32
// Runs on a thread of its own, from which a wake may be posted.
BOOL WINAPI OnConsoleCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (g_stopRequests.fetch_add(1) > 0) ExitProcess(kExitCutOff);
  if (Clock* clock = g_stopClock.load()) {
    clock->RequestStop();
    clock->Wake();
  }
  return TRUE;
}
#else
extern "C" void OnStopSignal(int) {
  if (g_stopRequests.fetch_add(1) > 0) _exit(kExitCutOff);
  if (Clock* clock = g_stopClock.load()) clock->RequestStop();  // a lock-free atomic store
  if (g_wakeFd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_wakeFd, &byte, 1);
  }
}
#endif

// Ctrl-C and SIGTERM end the update at its next wait, with the port
// closed. A second one of either ends the program at once.
void InstallStopHandlers(Clock& clock) {
  g_stopClock = &clock;
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
#else
  int fds[2];
  if (pipe(fds) == 0) {
    for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0]] {
      char bytes[16];
      while (read(fd, bytes, sizeof bytes) > 0) {
      }
    });
    g_wakeFd = fds[1];
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
#endif
}

// The update is over and its clock about to go: no handler may reach it
// any more. A first stop request changes nothing now; a second one still
// ends the program at once.
void RetireStopHandlers() { g_stopClock.store(nullptr); }

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#else
  // A reader of the output that goes away (| head) must not cut the
  // update off in the middle of an image; the lines are simply lost.
  signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> args = Utf8Arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  const cli::Parsed parsed = cli::ParseArgs(args);
  switch (parsed.action) {
    case cli::Action::Help:
      std::cout << cli::HelpText();
      return kExitDone;
    case cli::Action::Version:
      std::cout << cli::VersionText() << '\n';
      return kExitDone;
    case cli::Action::UsageError:
      std::cerr << "ve2upd-cli: " << parsed.error << '\n' << cli::UsageText();
      return kExitUsage;
    case cli::Action::ListPorts:
      std::cout << PortTable(AvailablePorts());
      return kExitDone;
    case cli::Action::Run:
      break;
  }
  const cli::Options& opt = parsed.options;

  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const fs::path dir = opt.dir ? fs::absolute(PathFromUtf8(*opt.dir), ec) : ProgramFolder();
  if (!fs::is_directory(dir, ec)) {
    std::cerr << "ve2upd-cli: kein Ordner: " << Utf8FromPath(dir) << '\n' << cli::UsageText();
    return kExitUsage;
  }

  if (opt.check) {
    // Reads files only: no port, no settings, no event loop.
    const std::string file = cli::ChooseUpdateFile(dir, opt.file, cwd);
    if (file.empty()) {
      std::cout << "Keine Update-Datei (*.ZRU) in " << Utf8FromPath(dir) << '\n';
      return kExitFailed;
    }
    const PackageCheck check = CheckPackageFile(file, dir);
    std::cout << CheckReport(check);
    return check.Sound() ? kExitDone : kExitFailed;
  }

  cli::Platform platform(argc, argv);
  Clock& clock = platform.clock;
  auto& port = platform.port;
  // With the trace on the same terminal, a bar redrawn in place would be
  // torn apart by the trace lines.
  const bool bar = IsTerminal(stdout) && !(opt.trace && IsTerminal(stderr));
  cli::CliView view(std::cout, bar, [&clock] { return clock.Now(); });
  // With --log the same file as the window's VE2_Upd.log.
  std::optional<UpdateLog> log;
  if (opt.log) log.emplace(fs::absolute(PathFromUtf8(*opt.log), ec));
  std::optional<LoggedView> logged;
  if (log) logged.emplace(view, *log, [&clock] { return clock.Now(); });
  Session s(clock, port, logged ? static_cast<UpdateView&>(*logged) : view);
  s.AppPath = dir;
  s.UpdFileName = cli::ChooseUpdateFile(dir, opt.file, cwd);

  Settings settings;
  ReadSettings(settings, SettingsReadFolder(dir));  // never written back: options hold only for this run
  const ComPortValue ComPortNr = opt.port ? ComPortValue(*opt.port) : settings.ComPortNr;
  if (opt.baud) {
    settings.Baudrate = *opt.baud;
    settings.Mode = opt.rtscts ? InterfaceMode::RateRtsCts : InterfaceMode::Rate;
  }
  const LineSettings line = LineSettingsFor(settings);

  if (log) BeginRun(*log, LocalTimeText(), clock.Now(), s.UpdFileName, SettingText(ComPortNr), line.baud, line.rtscts);
  if (opt.trace || log) {
    const double start = clock.Now();
    const bool trace = opt.trace;
    s.link.Trace = [&clock, &log, start, trace](bool sent, const uint8_t* bytes, size_t size) {
      if (log) log->Message(clock.Now(), sent, bytes, size);
      if (!trace) return;
      const std::string line = TraceLine((clock.Now() - start) * 1000, sent, bytes, size) + "\n";
      std::fputs(line.c_str(), stderr);
    };
    // What a LocoNet-over-TCP server says besides the messages.
    port.SetNotice([&clock, &log, start, trace](const std::string& text) {
      if (log) log->Notice(clock.Now(), text);
      if (!trace) return;
      char head[32];
      std::snprintf(head, sizeof head, "%11.3f !", (clock.Now() - start) * 1000);
      std::fputs((head + (" " + text) + "\n").c_str(), stderr);
    });
  }

  if (s.UpdFileName.empty()) {
    // Nothing to write: say so without touching the port.
    view.Line("Keine Update-Datei (*.ZRU) in " + Utf8FromPath(dir));
    view.ShowUpdateError(kErrUpdFile, UpdateErrorPrompt("", kErrUpdFile), "");
    view.ShowStatus(kUpdateFailedText);
    return kExitFailed;
  }
  {
    UpdateTables tables;
    int16_t e = 0;
    ReadUpdFile(tables, s.UpdFileName, e);
    view.Line("Update-Datei: " + s.UpdFileName);
    view.Line("Version: " + (e == 0 ? tables.UpdVersion : std::string(" ?? ")));
    view.Line("Datum: " + (e == 0 ? tables.UpdDatum : std::string("-")));
    view.Line("ComPort Nr.: " + SettingText(ComPortNr));
  }

  InstallStopHandlers(clock);
  const UpdateResult result = Update_But_Click(s, ComPortNr, line);
  RetireStopHandlers();
  if (log) {
    if (result.end == UpdateEnd::Done) log->End(DoneText(result.minutes));
    if (result.end == UpdateEnd::CutOff) log->End("Abgebrochen");
  }
  switch (result.end) {
    case UpdateEnd::Done:
      return kExitDone;
    case UpdateEnd::Failed:
      // The cause (a broken file, a lost line, the port's reason) came
      // with the error lines.
      return kExitFailed;
    case UpdateEnd::CutOff:
      view.Line(cli::kCutOffText);
      return kExitCutOff;
  }
  return kExitFailed;
}
