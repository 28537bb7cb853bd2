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

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

const char kUsage[] =
    "usage: ve2sim [options]\n"
    "Prints the path of the pseudo-terminal as its first line, then serves\n"
    "until SIGTERM or SIGINT.\n"
    "  --link PATH               also a symbolic link PATH to the terminal\n"
    "  --tcp PORT                instead of the terminal, serve LocoNet over TCP on\n"
    "                            127.0.0.1:PORT (0: a free port), one client at a\n"
    "                            time; the first line is then tcp:127.0.0.1:PORT\n"
    "  --serial N                raw serial number of the KPU (0..4194303)\n"
    "  --kpu-in-boot             the KPU boot loader runs from the start\n"
    "  --spu-in-boot             the SPU boot loader runs from the start\n"
    "  --kpu-restart-delay S     exit -> BB 00 00, seconds\n"
    "  --spu-restart-delay S     exit -> E5 07 00 00 00 7D, seconds; with --boot-mode-end\n"
    "                            counted from the answer that silences the 55 messages\n"
    "  --spu-restart-from-exit   count --spu-restart-delay from the exit answer even\n"
    "                            while the 55 messages run\n"
    "  --kpu-restart-failures N  the first N KPU exits bring no restart sign\n"
    "  --spu-restart-failures N  the same for the SPU\n"
    "  --boot-mode-test N        send mark-2A boot-mode messages until answered N times\n"
    "  --boot-mode-end N         mark-55 messages after each SPU exit until answered N times\n"
    "  --boot-mode-period S      seconds between boot-mode messages\n"
    "  --announce-delay S        enter answer -> announcement, seconds\n"
    "  --echo-delay S            message -> echo, seconds\n"
    "  --answer-delay S          message -> answer, seconds\n"
    "  --device-off              the command station is off: the interface echoes\n"
    "                            every message, nothing else comes\n"
    "  --silent                  no interface on the line: not even the echo\n"
    "  --wire                    time the bus as LocoNet does: every byte 10 bits at\n"
    "                            16457 baud, an answer 1.2 ms after its message, no\n"
    "                            two messages at once (replaces the echo and answer\n"
    "                            delays); --report gives the wire's busy seconds\n"
    "  --traffic-after-answer S  other traffic A0 01 02 5C S seconds after every\n"
    "                            answer (0: in the same write as the answer)\n"
    "  --kpu-tag N, --spu-tag N  code of the second enter answer (0..127)\n"
    "  --so N=V                  preset SO value N (repeatable)\n"
    "  --fault KIND:NTH:ACTION[:ARG]\n"
    "                            KIND as in the log (KpuWriteBlock, SoRead, ...),\n"
    "                            NTH 0 = every one, ACTION noanswer | refuse[:CODE] |\n"
    "                            late[:SECONDS] | foreign[:HEXBYTES] (repeatable)\n"
    "  --sent-error KIND:NTH[:REASON]\n"
    "                            with --tcp: answer that SEND with SENT ERROR REASON\n"
    "                            (default: LocoNet busy) instead of passing it to the\n"
    "                            bus; KIND and NTH as for --fault (repeatable)\n"
    "  --vanish-after N          after N messages of the program the interface goes\n"
    "                            away: both ends of the terminal (with --tcp: the\n"
    "                            connection and the server) close and ve2sim\n"
    "                            ends (with --report, writing it), as when the\n"
    "                            adapter is unplugged\n"
    "  --require-baud N          the program must set the port to N baud (a standard\n"
    "                            rate); otherwise a violation\n"
    "  --require-rtscts          the program must switch RTS/CTS on; otherwise a\n"
    "                            violation\n"
    "  --report PATH             at exit, write what the device holds to PATH\n"
    "  --verbose                 print every message on the wire to stderr\n"
    "Messages that fall due at the same moment go out in one write, as a USB\n"
    "interface hands them over in one read: with --echo-delay 0 --answer-delay 0\n"
    "a delay of 0 above puts its message into the same write as the answer.\n"
    "\n"
    "usage: ve2sim --make-sample DIR [--seed N] [--serial N] [--kpu-blocks N]\n"
    "                            [--spu-blocks N] [--pages N]\n"
    "  writes a sample update package into DIR: the update file, the KPU image,\n"
    "  two SPU images, two data-flash files, and EXPECTED.txt, what the device\n"
    "  must hold after a whole update for the raw serial number N (default 1234);\n"
    "  sizes: blocks of the KPU image (96) and of each SPU image (48), pages of\n"
    "  the data-flash files together (8)\n"
    "usage: ve2sim --compare SAMPLEDIR REPORT\n"
    "  exit 0 when a --report file holds what SAMPLEDIR/EXPECTED.txt expects,\n"
    "  else 1 and the first differences\n";

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "ve2sim: %s\n%s", text.c_str(), kUsage);
  std::exit(2);
}

double ToDouble(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= 0)) Fail(option + ": not a number of seconds: " + text);
  return v;
}

long ToLong(const std::string& option, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v < lo || v > hi)
    Fail(option + ": expected a number " + std::to_string(lo) + ".." + std::to_string(hi) + ", got " + text);
  return v;
}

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

Kind KindByName(const std::string& option, const std::string& name) {
  for (int k = 0; k <= static_cast<int>(Kind::KpuWritePage); ++k)
    if (strcasecmp(name.c_str(), ve2::sim::KindName(static_cast<Kind>(k))) == 0) return static_cast<Kind>(k);
  Fail(option + ": unknown kind " + name);
}

Fault ParseFault(const std::string& text) {
  const auto parts = SplitColons(text);
  if (parts.size() < 3 || parts.size() > 4) Fail("--fault: expected KIND:NTH:ACTION[:ARG], got " + text);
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
      if (arg.size() % 2 != 0) Fail("--fault: odd number of hex digits in " + arg);
      f.foreign.clear();
      for (size_t i = 0; i < arg.size(); i += 2)
        f.foreign.push_back(static_cast<uint8_t>(ToLong("--fault", "0x" + arg.substr(i, 2), 0, 255)));
    }
  } else {
    Fail("--fault: unknown action " + action);
  }
  return f;
}

ve2::sim::SentError ParseSentError(const std::string& text) {
  // The reason may hold colons of its own.
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (first == std::string::npos) Fail("--sent-error: expected KIND:NTH[:REASON], got " + text);
  ve2::sim::SentError r;
  r.kind = KindByName("--sent-error", text.substr(0, first));
  r.nth = static_cast<int>(ToLong("--sent-error", text.substr(first + 1, second - first - 1), 0, 1000000));
  if (second != std::string::npos) r.reason = text.substr(second + 1);
  return r;
}

// Writes the report; false when the file could not be written.
bool WriteReport(const std::string& path, const Device& device) {
  std::ofstream out(ve2::PathFromUtf8(path), std::ios::binary);
  out << ve2::sim::DeviceReport(device);
  out.close();
  return static_cast<bool>(out);
}

std::string ReadText(const std::filesystem::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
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
    std::fprintf(stderr, "ve2sim: cannot read %s\n",
                 !okExpected ? (sampleDir + "/" + ve2::sim::kSampleExpectedFile).c_str() : reportPath.c_str());
    return 2;
  }
  const auto diffs = ve2::sim::CompareReport(expected, report);
  if (diffs.empty()) {
    std::printf("the device holds what %s expects\n", ve2::sim::kSampleExpectedFile);
    return 0;
  }
  std::printf("the device differs from %s:\n", ve2::sim::kSampleExpectedFile);
  for (const auto& d : diffs) std::printf("  %s\n", d.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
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
      if (i + 1 >= argc) Fail(opt + " needs a value");
      return argv[++i];
    };
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (opt == "--tcp") {
      tcpPort = ToLong(opt, value(), 0, 65535);
    } else if (opt == "--link") {
      link = value();
    } else if (opt == "--serial") {
      config.serialRaw = static_cast<uint32_t>(ToLong(opt, value(), 0, 4194303));
      serialGiven = true;
    } else if (opt == "--make-sample") {
      sampleDir = value();
    } else if (opt == "--kpu-blocks") {
      sample.kpuBlocks = static_cast<int>(ToLong(opt, value(), 1, 1024));
    } else if (opt == "--spu-blocks") {
      sample.spuBlocks = static_cast<int>(ToLong(opt, value(), 1, 1024));
    } else if (opt == "--pages") {
      sample.pages = static_cast<int>(ToLong(opt, value(), 2, 8093));
    } else if (opt == "--seed") {
      sample.seed = static_cast<uint32_t>(ToLong(opt, value(), 0, 2147483647));
    } else if (opt == "--compare") {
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
      const std::string v = value();
      const size_t eq = v.find('=');
      if (eq == std::string::npos) Fail("--so: expected N=V, got " + v);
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
      Fail("unknown option " + opt);
    }
  }

  if (!sampleDir.empty()) {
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
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  std::string error;
  if (tcpPort >= 0) {
    if (!link.empty()) Fail("--link and --tcp exclude each other");
    ve2::sim::TcpServer server;
    if (!server.Open(static_cast<uint16_t>(tcpPort), error)) {
      std::fprintf(stderr, "ve2sim: %s\n", error.c_str());
      return 1;
    }
    std::printf("tcp:127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.Run(device, g_stop, verbose ? stderr : nullptr, vanishAfter, refusals);
  } else {
    if (!refusals.empty()) Fail("--sent-error needs --tcp");
    ve2::sim::PtyServer server;
    if (!server.RequireLine(requireBaud, requireRtscts)) Fail("--require-baud: no standard rate");
    if (!server.Open(error) || (!link.empty() && !server.MakeLink(link, error))) {
      std::fprintf(stderr, "ve2sim: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);

    server.Run(device, g_stop, verbose ? stderr : nullptr, vanishAfter);
  }

  if (!report.empty() && !WriteReport(report, device)) {
    std::fprintf(stderr, "ve2sim: cannot write %s\n", report.c_str());
    return 1;
  }
  if (verbose)
    for (const auto& v : device.violations()) std::fprintf(stderr, "violation: %s\n", v.c_str());
  return 0;
}
