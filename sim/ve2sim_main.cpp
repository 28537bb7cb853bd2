// ve2sim: the simulated command station with its LocoNet interface on a
// pseudo-terminal or behind a LocoNet-over-TCP server. The first line on
// stdout is the port as the program names it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/texts.h"
#include "platform/paths.h"
#include "sim/device.h"
#include "sim/ptyserver.h"
#include "sim/report.h"
#include "sim/samplepackage.h"
#include "sim/tcpserver.h"

namespace {

using ve2::sim::Device;
using ve2::sim::DeviceConfig;
using ve2::sim::Fault;
using ve2::sim::FaultAction;
using ve2::sim::Kind;
using ve2::Tx;

// Written by the signal handler and read by the server loops through their stop reference.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Prints the reason and the usage text to stderr and exits with status 2. Being noreturn lets
// KindByName end without a return.
[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "ve2sim: %s\n%s", text.c_str(), ve2::T(Tx::SimUsage).c_str());
  std::exit(2);
}

// Accepts only a whole string that strtod reads as a number of at least 0, and !(v >= 0) also
// rejects NaN. '1.5' passes; '1.5s', '' and '-1' fail.
double ToDouble(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= 0)) Fail(ve2::T(Tx::SimNotSeconds, {option, text}));
  return v;
}

// Base 0 lets strtol take decimal, 0x hex and leading-0 octal: '0x7F' gives 127 and '010' gives 8.
long ToLong(const std::string& option, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v < lo || v > hi)
    Fail(ve2::T(Tx::SimNotInRange, {option, std::to_string(lo), std::to_string(hi), text}));
  return v;
}

// Empty parts are kept: 'a::b' gives a, an empty part and b, and a string without colons gives one
// part.
std::vector<std::string> SplitColons(const std::string& s) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(':', from);
    parts.push_back(s.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Matches the name case-insensitively against KindName for each kind value up to KpuWritePage.
Kind KindByName(const std::string& option, const std::string& name) {
  for (int k = 0; k <= static_cast<int>(Kind::KpuWritePage); ++k)
    if (strcasecmp(name.c_str(), ve2::sim::KindName(static_cast<Kind>(k))) == 0) return static_cast<Kind>(k);
  Fail(ve2::T(Tx::SimUnknownKind, {option, name}));
}

// Reads KIND:NTH:ACTION[:ARG], such as KIND:3:late:0.5. Without ARG, code, delay and foreign keep
// Fault's defaults, and noanswer ignores any ARG.
Fault ParseFault(const std::string& text) {
  const auto parts = SplitColons(text);
  if (parts.size() < 3 || parts.size() > 4) Fail(ve2::T(Tx::SimExpected, {"--fault", "KIND:NTH:ACTION[:ARG]", text}));
  Fault f;
  f.kind = KindByName("--fault", parts[0]);
  f.nth = static_cast<int>(ToLong("--fault", parts[1], 0, 1000000));
  const std::string& action = parts[2];
  const std::string arg = parts.size() == 4 ? parts[3] : "";
  if (strcasecmp(action.c_str(), "noanswer") == 0) {
    f.action = FaultAction::NoAnswer;
  } else if (strcasecmp(action.c_str(), "refuse") == 0) {
    f.action = FaultAction::Refuse;
    if (!arg.empty()) f.code = static_cast<uint8_t>(ToLong("--fault", arg, 0, 127));
  } else if (strcasecmp(action.c_str(), "late") == 0) {
    f.action = FaultAction::Late;
    if (!arg.empty()) f.delay = ToDouble("--fault", arg);
  } else if (strcasecmp(action.c_str(), "foreign") == 0) {
    f.action = FaultAction::Foreign;
    if (!arg.empty()) {
      // ARG is read as hex pairs, so '01FF' gives 0x01 and 0xFF. Each pair gets a 0x prefix so
      // ToLong reads it as hex.
      if (arg.size() % 2 != 0) Fail(ve2::T(Tx::SimOddHex, {arg}));
      f.foreign.clear();
      for (size_t i = 0; i < arg.size(); i += 2)
        f.foreign.push_back(static_cast<uint8_t>(ToLong("--fault", "0x" + arg.substr(i, 2), 0, 255)));
    }
  } else {
    Fail(ve2::T(Tx::SimUnknownAction, {action}));
  }
  return f;
}

ve2::sim::SentError ParseSentError(const std::string& text) {
  // The reason may hold colons of its own.
  const size_t first = text.find(':');
  // Only the first two colons split the text, so 'KIND:2:busy: later' keeps 'busy: later' as the
  // reason.
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (first == std::string::npos) Fail(ve2::T(Tx::SimExpected, {"--sent-error", "KIND:NTH[:REASON]", text}));
  ve2::sim::SentError r;
  r.kind = KindByName("--sent-error", text.substr(0, first));
  // Without a second colon the length is huge and substr takes the rest of the text as NTH, while
  // the default reason stays.
  r.nth = static_cast<int>(ToLong("--sent-error", text.substr(first + 1, second - first - 1), 0, 1000000));
  if (second != std::string::npos) r.reason = text.substr(second + 1);
  return r;
}

// Writes the report; false when the file could not be written.
bool WriteReport(const std::string& path, const Device& device) {
  // The stream state is checked after close, so a failed final write also returns false.
  std::ofstream out(ve2::PathFromUtf8(path), std::ios::binary);
  out << ve2::sim::DeviceReport(device);
  out.close();
  return static_cast<bool>(out);
}

std::string ReadText(const std::filesystem::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  // ok only tells whether the file opened.
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ve2sim --compare SAMPLEDIR REPORT: 0 when the report holds what the
// package's description expects, 1 with the first differences, 2 when a
// file cannot be read.
int Compare(const std::string& sampleDir, const std::string& reportPath) {
  bool okExpected = false, okReport = false;
  const std::string expected =
      ReadText(ve2::PathFromUtf8(sampleDir) / ve2::sim::kSampleExpectedFile, okExpected);
  const std::string report = ReadText(ve2::PathFromUtf8(reportPath), okReport);
  if (!okExpected || !okReport) {
    std::fprintf(stderr, "ve2sim: %s\n",
                 ve2::T(Tx::SimCannotRead, {!okExpected ? sampleDir + "/" + ve2::sim::kSampleExpectedFile : reportPath})
                     .c_str());
    return 2;
  }
  // At most ten differences, the default limit.
  const auto diffs = ve2::sim::CompareReport(expected, report);
  if (diffs.empty()) {
    std::printf("%s\n", ve2::T(Tx::SimHolds, {ve2::sim::kSampleExpectedFile}).c_str());
    return 0;
  }
  std::printf("%s\n", ve2::T(Tx::SimDiffers, {ve2::sim::kSampleExpectedFile}).c_str());
  for (const auto& d : diffs) std::printf("  %s\n", d.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The language is set before parsing, so every Fail message below uses it. argv[0] is skipped
  // when present.
  ve2::SetLang(ve2::StartLang(ve2::LangFlag(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))));
  DeviceConfig config;
  std::vector<Fault> faults;
  std::vector<std::pair<int, uint8_t>> presets;
  std::string link;
  std::string report;
  bool verbose = false;
  std::string sampleDir;
  ve2::sim::SampleOptions sample;
  bool serialGiven = false;
  long vanishAfter = 0;
  long tcpPort = -1;
  std::vector<ve2::sim::SentError> refusals;
  long requireBaud = 0;
  bool requireRtscts = false;

  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(ve2::T(Tx::SimNeedsValue, {opt}));
      return argv[++i];
    };
    if (opt == "--help" || opt == "-h") {
      std::fputs(ve2::T(Tx::SimUsage).c_str(), stdout);
      return 0;
    } else if (opt == "--lang") {
      // Here --lang is only checked, since its effect was taken above.
      const std::string lang = value();
      if (!ve2::LangFromName(lang)) Fail(ve2::T(Tx::SimBadLang, {lang}));
    } else if (opt.rfind("--lang=", 0) == 0) {
      if (!ve2::LangFromName(opt.substr(7))) Fail(ve2::T(Tx::SimBadLang, {opt.substr(7)}));
    } else if (opt == "--tcp") {
      tcpPort = ToLong(opt, value(), 0, 65535);
    } else if (opt == "--link") {
      link = value();
    } else if (opt == "--serial") {
      // Within the same range MakeSample accepts, since the serial also serves the sample.
      config.serialRaw = static_cast<uint32_t>(ToLong(opt, value(), 0, 4194303));
      serialGiven = true;
    } else if (opt == "--make-sample") {
      sampleDir = value();
    } else if (opt == "--kpu-blocks") {
      sample.kpuBlocks = static_cast<int>(ToLong(opt, value(), 1, 1024));
    } else if (opt == "--spu-blocks") {
      sample.spuBlocks = static_cast<int>(ToLong(opt, value(), 1, 1024));
    } else if (opt == "--pages") {
      // The bound 8093 matches MakeSample's limit of 8192 - 99.
      sample.pages = static_cast<int>(ToLong(opt, value(), 2, 8093));
    } else if (opt == "--seed") {
      sample.seed = static_cast<uint32_t>(ToLong(opt, value(), 0, 2147483647));
    } else if (opt == "--compare") {
      // dir is read first, before the second value() in the call. --compare ends parsing at once,
      // and later options are not read.
      const std::string dir = value();
      return Compare(dir, value());
    } else if (opt == "--kpu-in-boot") {
      config.kpuInBootLoader = true;
    } else if (opt == "--spu-in-boot") {
      config.spuInBootLoader = true;
    } else if (opt == "--kpu-restart-delay") {
      config.kpuRestartDelay = ToDouble(opt, value());
    } else if (opt == "--spu-restart-delay") {
      config.spuRestartDelay = ToDouble(opt, value());
    } else if (opt == "--spu-restart-from-exit") {
      config.spuRestartFromExit = true;
    } else if (opt == "--kpu-restart-failures") {
      config.kpuRestartFailures = static_cast<int>(ToLong(opt, value(), 0, 1000));
    } else if (opt == "--spu-restart-failures") {
      config.spuRestartFailures = static_cast<int>(ToLong(opt, value(), 0, 1000));
    } else if (opt == "--boot-mode-test") {
      config.bootModeTestAnswersNeeded = static_cast<int>(ToLong(opt, value(), 0, 1000));
    } else if (opt == "--boot-mode-end") {
      config.bootModeEndAnswersNeeded = static_cast<int>(ToLong(opt, value(), 0, 1000));
    } else if (opt == "--boot-mode-period") {
      config.bootModePeriod = ToDouble(opt, value());
    } else if (opt == "--announce-delay") {
      config.announceDelay = ToDouble(opt, value());
    } else if (opt == "--wire") {
      config.wire = true;
    } else if (opt == "--device-off") {
      config.deviceOff = true;
    } else if (opt == "--silent") {
      config.silent = true;
    } else if (opt == "--echo-delay") {
      config.echoDelay = ToDouble(opt, value());
    } else if (opt == "--answer-delay") {
      config.answerDelay = ToDouble(opt, value());
    } else if (opt == "--traffic-after-answer") {
      config.trafficAfterAnswer = ToDouble(opt, value());
    } else if (opt == "--kpu-tag") {
      config.kpuTag = static_cast<uint8_t>(ToLong(opt, value(), 0, 127));
    } else if (opt == "--spu-tag") {
      config.spuTag = static_cast<uint8_t>(ToLong(opt, value(), 0, 127));
    } else if (opt == "--so") {
      // N=V such as '214=186'. A repeated N is set again in order, so the last one wins.
      const std::string v = value();
      const size_t eq = v.find('=');
      if (eq == std::string::npos) Fail(ve2::T(Tx::SimExpected, {"--so", "N=V", v}));
      presets.emplace_back(static_cast<int>(ToLong(opt, v.substr(0, eq), 0, 1023)),
                           static_cast<uint8_t>(ToLong(opt, v.substr(eq + 1), 0, 255)));
    } else if (opt == "--fault") {
      faults.push_back(ParseFault(value()));
    } else if (opt == "--sent-error") {
      refusals.push_back(ParseSentError(value()));
    } else if (opt == "--vanish-after") {
      vanishAfter = ToLong(opt, value(), 1, 100000000);
    } else if (opt == "--require-baud") {
      requireBaud = ToLong(opt, value(), 1, 10000000);
    } else if (opt == "--require-rtscts") {
      requireRtscts = true;
    } else if (opt == "--report") {
      report = value();
    } else if (opt == "--verbose" || opt == "-v") {
      verbose = true;
    } else {
      Fail(ve2::T(Tx::SimUnknownOption, {opt}));
    }
  }

  if (!sampleDir.empty()) {
    // Without --serial the sample keeps its own default serial rather than the device's.
    if (serialGiven) sample.serialRaw = config.serialRaw;
    std::string error;
    if (!ve2::sim::MakeSample(ve2::PathFromUtf8(sampleDir), sample, error)) {
      std::fprintf(stderr, "ve2sim: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", ve2::Utf8FromPath(ve2::PathFromUtf8(sampleDir) / ve2::sim::kSampleUpdateFile).c_str());
    return 0;
  }

  Device device(config);
  for (const auto& f : faults) device.AddFault(f);
  for (const auto& [n, v] : presets) device.SetSo(n, v);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a signal ends the wait in poll at once
  // Each of these signals sets g_stop, so Run returns and the report below is still written.
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  std::string error;
  if (tcpPort >= 0) {
    // A link names a pseudo-terminal, so it cannot go with --tcp.
    if (!link.empty()) Fail(ve2::T(Tx::SimLinkAndTcp));
    ve2::sim::TcpServer server;
    if (!server.Open(static_cast<uint16_t>(tcpPort), error)) {
      std::fprintf(stderr, "ve2sim: %s\n", error.c_str());
      return 1;
    }
    // The port is the first line on stdout and is flushed at once, so a parent reading a pipe sees
    // it before serving starts.
    std::printf("tcp:127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    // The log goes to stderr, which keeps stdout to the single port line.
    server.Run(device, g_stop, verbose ? stderr : nullptr, vanishAfter, refusals);
  } else {
    if (!refusals.empty()) Fail(ve2::T(Tx::SimSentErrorNeedsTcp));
    ve2::sim::PtyServer server;
    // The line requirement is set before Open, so it holds from the first byte.
    if (!server.RequireLine(requireBaud, requireRtscts)) Fail(ve2::T(Tx::SimNoStandardRate));
    // MakeLink needs the slave path that Open sets.
    if (!server.Open(error) || (!link.empty() && !server.MakeLink(link, error))) {
      std::fprintf(stderr, "ve2sim: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);

    server.Run(device, g_stop, verbose ? stderr : nullptr, vanishAfter);
  }

  // Written after Run returns, whether it was stopped by a signal or by vanishing.
  if (!report.empty() && !WriteReport(report, device)) {
    std::fprintf(stderr, "ve2sim: %s\n", ve2::T(Tx::SimCannotWrite, {report}).c_str());
    return 1;
  }
  if (verbose)
    for (const auto& v : device.violations()) std::fprintf(stderr, "violation: %s\n", v.c_str());
  return 0;
}
