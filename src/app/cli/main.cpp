// ve2upd-cli: the update without windows, for scripts, service benches and
// machines without a desktop.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "app/cli/cliargs.h"
#include "app/cli/cliplatform.h"
#include "app/cli/cliview.h"
#include "app/errortext.h"
#include "app/packagecheck.h"
#include "app/probe.h"
#include "app/runner.h"
#include "app/texts.h"
#include "app/trace.h"
#include "app/unfinished.h"
#include "app/updatelog.h"
#include "app/updatesequence.h"
#include "platform/appendfile.h"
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
#include <unistd.h>

#include <csignal>
#endif

namespace {

using namespace ve2;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCutOff = 130;  // as the shell reports an end by SIGINT

bool IsTerminal(FILE* f) {
#ifdef _WIN32
  return _isatty(_fileno(f)) != 0;
#else
  return isatty(fileno(f)) != 0;
#endif
}

// Stop requests so far, of any kind: the first is handed to the runner by
// the main thread, the second ends the program at once, also inside a step
// that blocks (a connect to a full listener).
std::atomic<int> g_stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
// Wakes the main thread for the runner's reports and for a stop request;
// lives as long as the program.
cli::Bell* g_bell = nullptr;

void StopRequested() {
  if (g_stopRequests.fetch_add(1) > 0) {
#ifdef _WIN32
    // Not ExitProcess: its DLL detach could wait for a lock that a thread
    // it has just cut off held (a lookup inside Winsock).
    TerminateProcess(GetCurrentProcess(), kExitCutOff);
#else
    _exit(kExitCutOff);
#endif
  }
  g_bell->Ring();
}

#ifdef _WIN32
// Runs on a thread that Windows starts for each Ctrl-C, also while main is
// ending: it touches only the count and the bell, which never go away.
BOOL WINAPI OnConsoleCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  StopRequested();
  return TRUE;
}
#else
extern "C" void OnStopSignal(int) { StopRequested(); }  // an atomic and a write
#endif

// Ctrl-C and SIGTERM end the update at its next wait, with the port
// closed. A second one of either ends the program at once.
void InstallStopHandlers() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
#else
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
#endif
}

// Runs the order on the runner's thread; this thread shows each report and
// hands a stop request on. The End report.
RunReport RunToEnd(RunOrder order, const std::function<void(const RunReport&)>& show) {
  static cli::Bell bell;
  g_bell = &bell;
  Runner runner(cli::Platform::MakeLine, [] { g_bell->Ring(); });
  InstallStopHandlers();
  runner.Start(std::move(order));
  for (;;) {
    bell.Wait();
    if (g_stopRequests.load() > 0) runner.RequestStop();
    for (RunReport& r : runner.Take()) {
      if (r.kind == RunReport::Kind::End) return std::move(r);
      show(r);
    }
  }
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
  SetLang(StartLang(LangFlag(args)));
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
    std::cerr << "ve2upd-cli: " << T(Tx::CliNoFolder, {Utf8FromPath(dir)}) << '\n' << cli::UsageText();
    return kExitUsage;
  }

  // An update that never reached its end is the first thing to know.
  if (const auto notice = UnfinishedNotice(SettingsFolder(dir))) std::cout << *notice << '\n';

  if (opt.check) {
    // Reads files only: no port, no settings, no event loop.
    const std::string file = cli::ChooseUpdateFile(dir, opt.file, cwd);
    if (file.empty()) {
      std::cout << T(Tx::NoUpdateFileIn, {Utf8FromPath(dir)}) << '\n';
      return kExitFailed;
    }
    const PackageCheck check = CheckPackageFile(file, dir);
    std::cout << CheckReport(check);
    return check.Sound() ? kExitDone : kExitFailed;
  }

  cli::Platform platform(argc, argv);
  // With the trace on the same terminal, a bar redrawn in place would be
  // torn apart by the trace lines.
  const bool bar = IsTerminal(stdout) && !(opt.trace && IsTerminal(stderr));
  cli::CliView view(std::cout, bar, SteadySeconds);

  Settings settings;
  ReadSettings(settings, SettingsReadFolder(dir));  // never written back: options hold only for this run
  RunOrder order;
  order.AppPath = dir;
  order.UpdFileName = cli::ChooseUpdateFile(dir, opt.file, cwd);
  order.ComPortNr = opt.port ? ComPortValue(*opt.port) : settings.ComPortNr;
  if (opt.baud) {
    settings.Baudrate = *opt.baud;
    settings.Mode = opt.rtscts ? InterfaceMode::RateRtsCts : InterfaceMode::Rate;
  }
  order.line = LineSettingsFor(settings);
  order.adviceFor = AdviceFor::Cli;
  order.recordFolder = SettingsFolder(dir);
  // With --log the same file as the window's VE2_Upd.log. One that cannot
  // be written is a mistake of the command line, told before the port opens.
  if (opt.log) {
    order.logFile = fs::absolute(PathFromUtf8(*opt.log), ec);
    order.wallTime = LocalTimeText();
    AppendFile probe;
    std::string why;
    if (!probe.Open(order.logFile, why)) {
      std::cerr << "ve2upd-cli: --log " << *opt.log << ": " << why << '\n';
      return kExitUsage;
    }
  }
  if (opt.trace) {
    // On the runner's thread; standard error is written there alone.
    order.trace = [](double ms, bool sent, const uint8_t* bytes, size_t size) {
      std::fputs((TraceLine(ms, sent, bytes, size) + "\n").c_str(), stderr);
    };
    // What a LocoNet-over-TCP server says besides the messages.
    order.notice = [](double ms, const std::string& text) {
      char head[32];
      std::snprintf(head, sizeof head, "%11.3f !", ms);
      std::fputs((head + (" " + text) + "\n").c_str(), stderr);
    };
  }

  if (opt.probe) {
    // Reads only; the update file plays no part.
    order.probe = true;
    order.UpdFileName.clear();
    order.logFile.clear();
    const std::string port = SettingText(order.ComPortNr);
    const LineSettings line = order.line;
    const RunReport end = RunToEnd(std::move(order), [](const RunReport&) {});
    if (end.result.end == UpdateEnd::CutOff || !end.probe) return kExitCutOff;
    for (const std::string& l : ProbeReport(*end.probe, port, line, AdviceFor::Cli)) view.Line(l);
    return end.probe->Answered() ? kExitDone : kExitFailed;
  }

  const std::string UpdFileName = order.UpdFileName;
  if (UpdFileName.empty()) {
    // Nothing to write: say so without touching the port.
    view.Line(T(Tx::NoUpdateFileIn, {Utf8FromPath(dir)}));
    view.ShowUpdateError(kErrUpdFile, UpdateErrorPrompt("", kErrUpdFile), "");
    view.ShowStatus(T(Tx::UpdateFailed));
    return kExitFailed;
  }
  {
    UpdateTables tables;
    int16_t e = 0;
    ReadUpdFile(tables, UpdFileName, e);
    view.Line(T(Tx::CliFile, {UpdFileName}));
    view.Line(T(Tx::CliVersion, {e == 0 ? tables.UpdVersion : std::string(" ?? ")}));
    view.Line(T(Tx::CliDate, {e == 0 ? tables.UpdDatum : std::string("-")}));
    view.Line(T(Tx::CliPort, {SettingText(order.ComPortNr)}));
  }

  auto show = [&view](const RunReport& r) {
    switch (r.kind) {
      case RunReport::Kind::Status:
        view.ShowStatus(r.text);
        break;
      case RunReport::Kind::Percent:
        view.ShowProgress(r.percent);
        break;
      case RunReport::Kind::Serial:
        view.ShowSerialNumber(r.text);
        break;
      case RunReport::Kind::Error:
        view.ShowUpdateError(r.code, r.prompt, r.reason);
        if (!r.advice.empty()) view.Line(r.advice);
        break;
      case RunReport::Kind::End:
        break;
    }
  };
  const UpdateResult result = RunToEnd(std::move(order), show).result;
  switch (result.end) {
    case UpdateEnd::Done:
      return kExitDone;
    case UpdateEnd::Failed:
      // The cause (a broken file, a lost line, the port's reason) and what
      // to do came with the error lines.
      return kExitFailed;
    case UpdateEnd::CutOff:
      view.Line(T(Tx::CliCutOff));
      return kExitCutOff;
  }
  return kExitFailed;
}
