// The real ve2upd-cli process against ve2sim on a pseudo-terminal, with the
// sample package: a whole update, a failing one, one cut off by SIGINT and
// completed by the next run; and its command line as a user meets it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "childsignal.h"
#include "pty.h"

namespace ve2 {
namespace {

using e2e::RunSim;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr int kSerial = 2500000;

struct CliRun {
  int status = -1;  // -1: did not end by itself in time
  std::vector<std::string> out;  // lines of standard output
  std::string err;
};

std::vector<std::string> SplitLines(const QByteArray& bytes) {
  std::vector<std::string> lines;
  for (const QByteArray& l : bytes.split('\n')) lines.push_back(l.toStdString());
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

CliRun Finish(QProcess& p, QByteArray out = {}) {
  CliRun r;
  if (p.waitForFinished(50000) && p.exitStatus() == QProcess::NormalExit) r.status = p.exitCode();
  out += p.readAllStandardOutput();
  r.out = SplitLines(out);
  r.err = p.readAllStandardError().toStdString();
  return r;
}

CliRun RunCli(const QStringList& args, const QStringList& env = {}) {
  QProcess p;
  if (!env.isEmpty()) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : env) e.insert(setting.section('=', 0, 0), setting.section('=', 1));
    p.setProcessEnvironment(e);
  }
  p.start(QStringLiteral(VE2UPD_CLI_PATH), args);
  if (!p.waitForStarted(5000)) return {};
  return Finish(p);
}

// The steps of the window's status line, without the progress lines.
std::vector<std::string> Steps(const std::vector<std::string>& lines) {
  std::vector<std::string> steps;
  for (const std::string& l : lines)
    if (l.empty() || l[0] != '[') steps.push_back(l);
  return steps;
}

// A sample package in a scratch folder and ve2sim serving it, with short
// restart delays; the device's report is written when the simulation stops.
class CliE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    package_ = dir_.filePath("package");
    report_ = dir_.filePath("report.txt");
    QString out;
    ASSERT_EQ(RunSim({"--make-sample", package_, "--seed", "5", "--serial", QString::number(kSerial)}, out), 0);
  }

  void StartSim(QStringList extra = {}) {
    extra << "--serial" << QString::number(kSerial) << "--kpu-restart-delay" << "0.2" << "--spu-restart-delay"
          << "0.2" << "--report" << report_;
    port_ = QString::fromStdString(sim_.Start(extra));
    ASSERT_FALSE(port_.isEmpty());
  }

  // Stops the simulation and compares what the device holds with the package's description.
  int Compare(QString& out) {
    sim_.Stop();
    return RunSim({"--compare", package_, report_}, out);
  }

  QStringList Args() const { return {"--dir", package_, "--port", port_}; }

  QTemporaryDir dir_;
  QString package_, report_, port_;
  e2e::SimProcess sim_;
};

TEST_F(CliE2E, WholeUpdateLeavesWhatThePackageDescribesAndKeepsTheSettingsFile) {
  // A stored port that does not exist: the update goes through only with --port.
  QFile settings(package_ + "/VE2_Upd.INF");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("\"/dev/nonexistent-ve2\"\r\n19200\r\n");
  settings.close();
  const QDateTime written = QFileInfo(settings).lastModified();
  StartSim();

  const CliRun r = RunCli(Args());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> steps = Steps(r.out);
  ASSERT_GE(steps.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(steps.begin() + 4, steps.end()),
              ElementsAre("Teste auf 'SPU im Bootloadermodus'", "Gerät in Updatemodus versetzen", "Seriennummer lesen",
                          "ZR-Seriennr.: 1202500000", "Update SPU", "Update KPU", "Lade Daten Flash  1",
                          "Lade Daten Flash  2", "Warte auf SPU Neustart", "Schreibe S0's", "Warte auf KPU Neustart",
                          "Schreibe SO 100", "Schreibe SO 101", "Schreibe SO 300", StartsWith(" *** Fertig ***  ")));
  EXPECT_THAT(r.out.back(), ::testing::MatchesRegex(" \\*\\*\\* Fertig \\*\\*\\*  ( [0-9]*(\\.[0-9])?)min"));
  EXPECT_THAT(steps[0], HasSubstr("VE2_0204.ZRU"));
  EXPECT_EQ(steps[3], "ComPort Nr.: " + port_.toStdString());

  // Not a terminal: a line per tenth, each transfer from its start to 100 %.
  int hundreds = 0;
  for (size_t i = 0; i < r.out.size(); ++i) {
    if (r.out[i].find("] 100%") == std::string::npos) continue;
    ++hundreds;
    EXPECT_NE(r.out[i + 1][0], '[') << "a transfer ends with 100 %";
  }
  EXPECT_EQ(hundreds, 4);  // SPU, KPU and two data-flash files
  const auto kpu = std::find(r.out.begin(), r.out.end(), "Update KPU");
  ASSERT_NE(kpu, r.out.end());
  EXPECT_THAT(std::vector<std::string>(kpu + 1, kpu + 11),
              ::testing::Each(::testing::MatchesRegex("\\[=* *\\] ( [1-9]0|100)%  .* vergangen, noch ca\\. .*")));

  QString compared;
  EXPECT_EQ(Compare(compared), 0) << compared.toStdString();
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_EQ(settings.readAll().toStdString(), "\"/dev/nonexistent-ve2\"\r\n19200\r\n");
  EXPECT_EQ(QFileInfo(settings).lastModified(), written);
}

// An installed program: the package lies in a folder of its own and is
// chosen with --file. The program folder holds files of the same names that
// are no images at all; the update must take the package's.
TEST_F(CliE2E, PackageInAnyFolderTakesItsOwnImagesBeforeThoseBesideTheProgram) {
  const QString program = dir_.filePath("program");
  ASSERT_TRUE(QDir().mkpath(program));
  int decoys = 0;
  for (QDirIterator it(package_, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QFileInfo f(it.next());
    if (f.suffix().compare("ZRU", Qt::CaseInsensitive) == 0) continue;
    const QString name = program + "/" + QDir(package_).relativeFilePath(f.filePath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
    QFile decoy(name);
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write("not this one\r\n");
    ++decoys;
  }
  ASSERT_GE(decoys, 5) << "SPU, KPU and data-flash files";
  StartSim();

  const CliRun r = RunCli({"--dir", program, "--file", package_ + "/VE2_0204.ZRU", "--port", port_});
  std::string out;
  for (const std::string& l : r.out) out += l + "\n";
  ASSERT_EQ(r.status, 0) << out << r.err;
  EXPECT_THAT(r.out.back(), StartsWith(" *** Fertig ***  "));
  QString compared;
  EXPECT_EQ(Compare(compared), 0) << compared.toStdString();
}

// --file sub/VE2_0204.ZRU is taken where the caller gave it: missing there,
// it is an error that names it, even though the program folder has a
// sub/VE2_0204.ZRU, which could be another package.
TEST_F(CliE2E, AGivenFileWithAFolderIsNeverTakenFromTheProgramFolder) {
  ASSERT_TRUE(QDir().mkpath(package_ + "/sub"));
  ASSERT_TRUE(QFile::copy(package_ + "/VE2_0204.ZRU", package_ + "/sub/VE2_0204.ZRU"));
  const QString elsewhere = dir_.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  StartSim();
  QProcess p;
  p.setWorkingDirectory(elsewhere);
  p.start(QStringLiteral(VE2UPD_CLI_PATH), Args() << "--file" << "sub/VE2_0204.ZRU");
  ASSERT_TRUE(p.waitForStarted(5000));
  const CliRun r = Finish(p);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ::testing::Contains("Update-Datei: " + (elsewhere + "/sub/VE2_0204.ZRU").toStdString()));
  EXPECT_THAT(r.out, ::testing::Contains("Fehler beim Update (24150)"));
  sim_.Stop();
  QFile report(report_);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  EXPECT_FALSE(report.readAll().contains("count ")) << "nothing was sent for it";
}

TEST_F(CliE2E, FailedUpdateGivesTheCodeItsLinesAndStatus1WithTheTrace) {
  StartSim({"--fault", "KpuReadSerial1:0:noanswer"});
  const CliRun r = RunCli(Args() << "--trace");
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.out.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(r.out.end() - 6, r.out.end()),
              ElementsAre("Fehler beim Update (21102)", "Seriennummer lesen", "Read Serial Number:",
                          "keine Antwort von der Zentrale",
                          "Die Zentrale bleibt in ihren Bootloadern: bitte das Update erneut starten, dann wird es "
                          "abgeschlossen.",
                          " Fehler beim Update "));

  // Every message both ways, stamped in milliseconds since the start.
  const QRegularExpression line("^ *([0-9]+\\.[0-9]{3}) ([<>])( [0-9A-F]{2})+$");
  int sent = 0, received = 0;
  double last = 0;
  for (const QString& l : QString::fromStdString(r.err).split('\n', Qt::SkipEmptyParts)) {
    const auto m = line.match(l);
    ASSERT_TRUE(m.hasMatch()) << l.toStdString();
    EXPECT_GE(m.captured(1).toDouble(), last);
    last = m.captured(1).toDouble();
    (m.captured(2) == ">" ? sent : received) += 1;
  }
  EXPECT_GT(sent, 3);
  EXPECT_GT(received, sent) << "every message sent comes back as its echo, and answers come besides";
  EXPECT_GT(last, 2000.0) << "the serial number's wait for an answer lies in the trace";
}

// The same failure in English, by --lang or by the system's language: the
// same code, steps, exit status and bytes on the wire; only the words differ.
TEST_F(CliE2E, AFailedUpdateInEnglishGivesTheSameCodeStepsAndStatus) {
  // Each run against a device fresh from its start.
  auto run = [this](const QStringList& extra, const QStringList& env = {}) {
    sim_.Stop();
    StartSim({"--fault", "KpuReadSerial1:0:noanswer"});
    return RunCli(Args() << extra, env);
  };
  const CliRun de = run({"--trace"});
  const CliRun en = run({"--trace", "--lang", "en"});
  const CliRun system = run({}, {"LANG=en_GB.UTF-8"});
  const CliRun flagWins = run({"--lang=de"}, {"LC_ALL=fr_FR.UTF-8"});
  for (const CliRun* r : {&de, &en, &system, &flagWins}) EXPECT_EQ(r->status, 1);
  ASSERT_GE(en.out.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(en.out.end() - 6, en.out.end()),
              ElementsAre("Update failed (21102)", "Reading the serial number", "Read serial number:",
                          "no answer from the command station",
                          "The command station stays in its boot loaders: please start the update again, then it "
                          "will be completed.",
                          " Update failed "));
  EXPECT_EQ(system.out, std::vector<std::string>(en.out.begin(), en.out.end()));
  EXPECT_EQ(flagWins.out, de.out);
  EXPECT_EQ(de.out.size(), en.out.size()) << "a line for each line";
  // The messages on the wire, without their times.
  auto messages = [](const std::string& trace) {
    std::vector<std::string> m;
    for (const QString& l : QString::fromStdString(trace).split('\n', Qt::SkipEmptyParts))
      m.push_back(l.section(' ', 1, -1, QString::SectionSkipEmpty).toStdString());
    return m;
  };
  EXPECT_EQ(messages(de.err), messages(en.err));
  EXPECT_FALSE(messages(de.err).empty());
}

// Broken packages: --check says so, and an update refuses them before its
// first message, with the file and row after the error lines. A broken SPU
// image of another row does not stop this device (kSerial lies in row 2);
// one in its own row stops the update before the SPU's first block.
TEST_F(CliE2E, BrokenPackagesAreRefusedWithTheirCauseBeforeTheDeviceIsTouched) {
  const auto write = [this](const QString& name, const QByteArray& bytes) {
    QFile f(package_ + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  const auto edit = [this, write](const QByteArray& from, const QByteArray& to) {
    QFile f(package_ + "/VE2_0204.ZRU");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    ASSERT_TRUE(text.contains(from)) << from.toStdString();
    write("VE2_0204.ZRU", text.replace(from, to));
  };
  const auto cut = [this](const QString& name, qint64 size) {
    QFile f(package_ + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(size));
  };
  QByteArray utf16("\xff\xfe", 2);
  for (char ch : QByteArray("DAT,12.12.2026\r\nVER,2.04\r\nKPU,\\kpu0204.bin\r\n")) utf16 += QByteArray(1, ch) + '\0';
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    int code;            // 0: the update completes
    const char* reason;  // the line after the error lines
  };
  const Case cases[] = {
      {"SO value 300", [&] { edit("SO,101,250", "SO,101,300"); }, 23121,
       "SO-Zeile 2 (Zeile 11 der Datei), SO 101 = 300: Wert ist keine ganze Zahl in 0..255"},
      {"SO value 3.5", [&] { edit("SO,101,250", "SO,101,3.5"); }, 23121,
       "SO-Zeile 2 (Zeile 11 der Datei), SO 101 = 3.5: Wert ist keine ganze Zahl in 0..255"},
      {"empty update file", [&] { write("VE2_0204.ZRU", {}); }, 24150, nullptr},
      {"update file in UTF-16", [&] { write("VE2_0204.ZRU", utf16); }, 24150, nullptr},
      {"random bytes", [&] { write("VE2_0204.ZRU", QByteArray("\x8f\x12\xff\x00\x7f\xe4 ZRU\x01\x9a\x80", 13)); },
       24150, nullptr},
      {"only DAT and VER", [&] { write("VE2_0204.ZRU", "DAT,12.12.2026\r\nVER,2.04\r\n"); }, 24150, nullptr},
      {"KPU image cut", [&] { cut("kpu0204.bin", 3000); }, 7030,
       "KPU-Image \\kpu0204.bin: endet in einem Datensatz"},
      {"other row's SPU image cut", [&] { cut("spu0204a.bin", 3000); }, 0, nullptr},
      {"own row's SPU image cut", [&] { cut("spu0204b.bin", 3000); }, 7030,
       "SPU-Zeile 2 (Zeile 6 der Datei), Image \\spu0204b.bin: endet in einem Datensatz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(package_).removeRecursively();
    QString out;
    ASSERT_EQ(RunSim({"--make-sample", package_, "--seed", "5", "--serial", QString::number(kSerial)}, out), 0);
    c.breakIt();

    EXPECT_EQ(RunCli({"--check", "--dir", package_}).status, 1);

    StartSim();
    const CliRun r = RunCli(Args());
    sim_.Stop();
    QFile report(report_);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const std::vector<std::string> facts = SplitLines(report.readAll());
    if (c.code == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.out.back(), StartsWith(" *** Fertig ***  "));
      continue;
    }
    EXPECT_EQ(r.status, 1);
    const std::string head = "Fehler beim Update (" + std::to_string(c.code) + ")";
    const auto at = std::find(r.out.begin(), r.out.end(), head);
    ASSERT_NE(at, r.out.end());
    ASSERT_GE(r.out.end() - at, c.reason ? 6 : 5);
    if (c.reason) {
      EXPECT_EQ(at[4], c.reason);
    }
    EXPECT_EQ(r.out.back(), " Fehler beim Update ");
    if (c.code == 7030 && std::string(c.name).find("SPU") != std::string::npos) {
      // The serial number chose the row; nothing of the SPU's transfer went out.
      EXPECT_THAT(r.out, Contains("ZR-Seriennr.: 1202500000"));
      EXPECT_THAT(facts, Not(Contains(StartsWith("block "))));
      EXPECT_THAT(facts, Not(Contains(StartsWith("count SpuPrepare"))));
      EXPECT_THAT(facts, Not(Contains(StartsWith("count SpuData"))));
    } else {
      EXPECT_THAT(facts, Not(Contains(StartsWith("count ")))) << "a message reached the device";
    }
  }
}

// --log writes what the window writes into VE2_Upd.log, after the runs
// before: a failed run with the last messages before its error and the
// advice, then a whole one with a summary per transfer and no messages.
TEST_F(CliE2E, LogKeepsBothRunsWithStepsTransfersErrorsAndEnds) {
  const QString logFile = dir_.filePath("ve2.log");
  StartSim({"--fault", "KpuReadSerial1:1:noanswer"});
  const CliRun failed = RunCli(Args() << "--log" << logFile);
  ASSERT_EQ(failed.status, 1) << failed.err;
  const CliRun done = RunCli(Args() << "--log" << logFile);
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(done.err.empty()) << "the trace goes to the log only";

  QFile file(logFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string log = file.readAll().toStdString();
  const QRegularExpression head("^==== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ====$",
                                QRegularExpression::MultilineOption);
  EXPECT_EQ(QString::fromStdString(log).count(head), 2);
  const size_t second = log.find("\n==== ");
  ASSERT_NE(second, std::string::npos);
  const std::string first = log.substr(0, second + 1), last = log.substr(second + 1);
  EXPECT_THAT(first, HasSubstr("Update-File: " + (package_ + "/VE2_0204.ZRU").toStdString() + "\n"));
  // The port this run used, given with --port.
  EXPECT_THAT(first, HasSubstr("ComPort: " + port_.toStdString() + "\n"));
  EXPECT_THAT(first, HasSubstr(" Schritt: Seriennummer lesen\n"));
  // The run's 19 messages, all of them fewer than 50: the serial number's
  // request without an answer among them.
  EXPECT_THAT(first, ::testing::ContainsRegex("Die letzten 19 Messages davor:\n( +[0-9]+\\.[0-9]{3} [<>] [0-9A-F ]+\n){19}Rat: "));
  EXPECT_THAT(first, HasSubstr("\nRat: Die Zentrale bleibt in ihren Bootloadern"));
  EXPECT_THAT(first, ::testing::EndsWith(
                         "Ende: Fehler 21102: Seriennummer lesen|Read Serial Number:|keine Antwort von der Zentrale\n"));
  EXPECT_THAT(last, HasSubstr(" Schritt: Update KPU\n"));
  EXPECT_THAT(last, ::testing::ContainsRegex(" Update KPU fertig: [0-9]+ Blöcke, [0-9]+ Messages, [0-9.]+ s\n"));
  EXPECT_THAT(last, ::testing::ContainsRegex(" Lade Daten Flash  2 fertig: [0-9]+ Seiten, "));
  EXPECT_THAT(last, Not(::testing::ContainsRegex("\n +[0-9]+\\.[0-9]{3} > ED ")));
  EXPECT_THAT(last, ::testing::EndsWith("Ende: " + done.out.back() + "\n"));
}

// Killed in the middle of the KPU image (SIGKILL: no handler runs), the
// program leaves a log that reaches the step it had begun.
TEST_F(CliE2E, ALogOfARunKilledMidImageReachesItsLastStep) {
  const QString logFile = dir_.filePath("killed.log");
  StartSim();
  QProcess p;
  p.start(QStringLiteral(VE2UPD_CLI_PATH), Args() << "--log" << logFile);
  ASSERT_TRUE(p.waitForStarted(5000));
  QByteArray out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!out.contains("\nUpdate KPU\n[") && std::chrono::steady_clock::now() < deadline)
    if (p.waitForReadyRead(1000)) out += p.readAllStandardOutput();
  ASSERT_TRUE(out.contains("\nUpdate KPU\n[")) << out.toStdString();
  p.kill();
  p.waitForFinished(5000);
  QFile file(logFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string log = file.readAll().toStdString();
  EXPECT_THAT(log, HasSubstr(" Update SPU fertig: "));
  EXPECT_THAT(log, ::testing::ContainsRegex(" Schritt: Update KPU\n$"));
  EXPECT_THAT(log, Not(HasSubstr("Ende: ")));

  // The next start says first that the update was not finished, and the
  // run that completes it leaves nothing to say.
  const CliRun next = RunCli(Args());
  ASSERT_EQ(next.status, 0) << next.err;
  ASSERT_FALSE(next.out.empty());
  EXPECT_THAT(next.out[0], ::testing::MatchesRegex("Das letzte Update vom [0-9-]+ [0-9:]+ mit VE2_0204\\.ZRU wurde "
                                                    "nicht abgeschlossen\\. Bitte das Update erneut starten; es "
                                                    "schließt ab, was fehlt\\."));
  const CliRun after = RunCli(Args() << "--probe");
  ASSERT_FALSE(after.out.empty());
  EXPECT_THAT(after.out[0], StartsWith("Port: "));
}

// A log that is no regular file is only ever written: to a pipe the run
// goes through and ends. A folder is refused before the port is opened.
TEST_F(CliE2E, LogToAPipeEndsAndAFolderIsRefusedBeforeThePort) {
  StartSim();
  QProcess piped;
  piped.start("bash", QStringList{"-c", "\"$0\" \"$@\" --log /dev/stdout | cat; echo \"status ${PIPESTATUS[0]}\"",
                                   QStringLiteral(VE2UPD_CLI_PATH)} + Args());
  ASSERT_TRUE(piped.waitForFinished(50000)) << "the run with --log /dev/stdout does not end";
  const std::string out = piped.readAllStandardOutput().toStdString();
  EXPECT_THAT(out, HasSubstr("\n==== "));
  EXPECT_THAT(out, HasSubstr("\nEnde:  *** Fertig ***  "));
  EXPECT_THAT(out, ::testing::EndsWith("status 0\n"));

  sim_.Stop();
  StartSim();
  const CliRun folder = RunCli(Args() << "--log" << dir_.path());
  EXPECT_EQ(folder.status, 2);
  EXPECT_THAT(folder.err, HasSubstr("--log " + dir_.path().toStdString() + ": ist ein Ordner"));
  EXPECT_TRUE(folder.out.empty() || Steps(folder.out).size() < 5) << "no step ran";
  sim_.Stop();
  QFile report(report_);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  EXPECT_FALSE(report.readAll().contains("count ")) << "the device saw nothing of the refused run";
}

TEST_F(CliE2E, AReaderThatGoesAwayDoesNotEndTheRun) {
  StartSim({"--fault", "KpuReadSerial1:0:noanswer"});
  // "| head -n 1" is gone long before the step texts come.
  QProcess p;
  p.start("bash", QStringList{"-c", "\"$0\" \"$@\" | head -n 1 >/dev/null; echo \"${PIPESTATUS[0]}\"",
                              QStringLiteral(VE2UPD_CLI_PATH)} + Args());
  ASSERT_TRUE(p.waitForFinished(50000));
  EXPECT_EQ(p.readAllStandardOutput().trimmed().toStdString(), "1") << "ran to its own end, with the failure's status";
}

TEST_F(CliE2E, SigintInTheKpuImageEndsWith130AndTheNextRunCompletesTheUpdate) {
  StartSim();
  QProcess p;
  p.start(QStringLiteral(VE2UPD_CLI_PATH), Args());
  ASSERT_TRUE(p.waitForStarted(5000));

  // Until the KPU image is under way.
  QByteArray out;
  bool kpu = false, underWay = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!underWay && std::chrono::steady_clock::now() < deadline) {
    if (!p.canReadLine() && !p.waitForReadyRead(1000)) continue;
    while (p.canReadLine()) {
      const QByteArray l = p.readLine();
      out += l;
      if (l == "Update KPU\n") kpu = true;
      else if (kpu && l.startsWith("[")) underWay = true;
    }
  }
  ASSERT_TRUE(underWay) << out.toStdString();
  ASSERT_TRUE(test::SignalChild(p, SIGINT));

  const CliRun cut = Finish(p, out);
  EXPECT_EQ(cut.status, 130);
  ASSERT_FALSE(cut.out.empty());
  EXPECT_EQ(cut.out.back(), "Update abgebrochen. Ein neuer Start des Updates schließt es ab.");
  const auto kpuLine = std::find(cut.out.begin(), cut.out.end(), "Update KPU");
  EXPECT_THAT(std::vector<std::string>(kpuLine, cut.out.end()), Not(Contains(HasSubstr("] 100%"))))
      << "cut off in the middle of the KPU image";
  EXPECT_THAT(cut.out, Not(Contains(HasSubstr("Fehler beim Update"))));

  const CliRun again = RunCli(Args());
  EXPECT_EQ(again.status, 0) << again.err;
  ASSERT_FALSE(again.out.empty());
  EXPECT_THAT(again.out.back(), StartsWith(" *** Fertig ***  "));
  QString compared;
  EXPECT_EQ(Compare(compared), 0) << compared.toStdString();
}

TEST_F(CliE2E, SigintOrSigtermInASilentRestartWatchEndsItAtOnceWith130) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    // The wait sleeps until its 15-second limit unless the signal wakes it.
    sim_.Stop();
    StartSim({"--kpu-restart-failures", "100"});
    const QString logFile = dir_.filePath(sig == SIGINT ? "int.log" : "term.log");
    QProcess p;
    p.start(QStringLiteral(VE2UPD_CLI_PATH), Args() << "--log" << logFile);
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    bool watching = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!watching && std::chrono::steady_clock::now() < deadline) {
      if (!p.canReadLine() && !p.waitForReadyRead(1000)) continue;
      while (p.canReadLine()) {
        const QByteArray l = p.readLine();
        out += l;
        if (l == "Warte auf KPU Neustart\n") watching = true;
      }
    }
    ASSERT_TRUE(watching) << out.toStdString();
    QThread::msleep(500);  // well into the watch
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::SignalChild(p, sig));
    const CliRun cut = Finish(p, out);
    EXPECT_EQ(cut.status, 130);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    ASSERT_FALSE(cut.out.empty());
    EXPECT_EQ(cut.out.back(), "Update abgebrochen. Ein neuer Start des Updates schließt es ab.");
    // The cut-off run reaches the log with its own end line.
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_THAT(log.readAll().toStdString(), ::testing::EndsWith(" Schritt: Warte auf KPU Neustart\nEnde: Abgebrochen\n"));
  }
}

TEST_F(CliE2E, RateAndHandshakeOfTheRunReachThePort) {
  StartSim({"--require-baud", "57600", "--require-rtscts"});
  const CliRun r = RunCli(Args() << "--baud" << "57600" << "--rtscts");
  ASSERT_EQ(r.status, 0) << r.err;
  QString compared;
  EXPECT_EQ(Compare(compared), 0) << compared.toStdString();
}

TEST_F(CliE2E, RunAtTheFixedRateIsAViolationWhereTheInterfaceNeedsAnother) {
  // The serial number is never answered: the run ends soon after its first messages.
  StartSim({"--require-baud", "57600", "--require-rtscts", "--fault", "KpuReadSerial1:0:noanswer"});
  const CliRun r = RunCli(Args());
  EXPECT_EQ(r.status, 1);
  sim_.Stop();
  QFile report(report_);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const std::string text = report.readAll().toStdString();
  EXPECT_THAT(text, HasSubstr("violation line at 115200 baud, not 57600, line without RTS/CTS"));
}

TEST_F(CliE2E, PortThatDoesNotOpenAddsTheSystemsReason) {
  // A name no other test opens: Qt locks a port by its name before opening
  // it, and another program holding that lock gives another reason.
  const CliRun r = RunCli({"--dir", package_, "--port", "/dev/nonexistent-ve2-reason"});
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.out.size(), 7u);
  EXPECT_THAT(std::vector<std::string>(r.out.end() - 7, r.out.end()),
              ElementsAre("Fehler beim Update (20040)", "", "Open ComPort:", "Port kann nicht geöffnet werden",
                          StartsWith("Port /dev/nonexistent-ve2-reason gibt es nicht"),
                          "Bitte das Kabel und den Port (--port) prüfen.", " Fehler beim Update "));
}

// A port whose device node belongs to group root, opened by a user who may
// not: the hint is a udev rule for the dialout group, never to join root.
// Needs root, to make the node and to run the program as nobody.
TEST(CliPermission, APortOfGroupRootGetsAUdevRuleNotTheRootGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Readable for nobody: the package and the node in it.
  ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
  QString out;
  ASSERT_EQ(e2e::RunSim({"--make-sample", dir.filePath("package")}, out), 0);
  e2e::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  struct stat st {};
  ASSERT_EQ(stat(pty.slave().c_str(), &st), 0);
  const QString node = dir.filePath("ttyLN0");
  if (mknod(node.toLocal8Bit().constData(), S_IFCHR | 0600, st.st_rdev) != 0)
    GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  ASSERT_EQ(chown(node.toLocal8Bit().constData(), 0, 0), 0);
  QProcess p;
  p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(VE2UPD_CLI_PATH), "--dir",
                      dir.filePath("package"), "--port", node});
  if (!p.waitForStarted(5000)) GTEST_SKIP() << "no setpriv";
  const CliRun r = Finish(p);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string all = [&] {
    std::string text;
    for (const std::string& l : r.out) text += l + "\n";
    return text;
  }();
  EXPECT_THAT(all, HasSubstr("Fehler beim Update (20040)"));
  EXPECT_THAT(all, HasSubstr("Keine Gruppe gibt Zugriff auf diesen Port"));
  EXPECT_THAT(all, HasSubstr("GROUP=\"dialout\""));
  EXPECT_THAT(all, Not(HasSubstr("-aG root")));
}

// --probe through the real port against the device, an interface whose
// command station is off, and a line where nothing comes back: its
// findings, its status, within three seconds.
TEST_F(CliE2E, ProbeTellsTheLineWithinThreeSecondsAndItsStatus) {
  const struct {
    const char* sim;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 0, {"Port geöffnet: ja", "Echo vom LocoNet-Interface: ja", "Antwort der Zentrale: ja (SO 214 = 0, SO 215 = 0)",
               "SPU wartet in ihrem Bootloader: nein", "Die Verbindung zur Zentrale steht: Das Update kann beginnen."}},
      {"--device-off", 1, {"Port geöffnet: ja", "Echo vom LocoNet-Interface: ja", "Antwort der Zentrale: nein",
                           "SPU wartet in ihrem Bootloader: nein",
                           "Das LocoNet-Interface arbeitet, aber die Zentrale antwortet nicht: Ist sie eingeschaltet "
                           "und mit der LocoNet-Buchse des Interfaces verbunden?"}},
      {"--silent", 1, {"Port geöffnet: ja", "Echo vom LocoNet-Interface: nein", "Antwort der Zentrale: nein",
                       "SPU wartet in ihrem Bootloader: nein",
                       "Vom LocoNet-Interface kam nichts zurück, nicht einmal das Echo: Es hängt nicht an diesem Port, "
                       "ist nicht eingeschaltet, oder seine Baudrate oder Schnittstelle stimmt nicht. Bitte den Port, "
                       "das Kabel und die Einstellungen (--port, --baud) prüfen."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sim);
    sim_.Stop();
    StartSim(*c.sim ? QStringList{c.sim} : QStringList{});
    const auto t0 = std::chrono::steady_clock::now();
    const CliRun r = RunCli(Args() << "--probe");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3500));
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_EQ(r.out.size(), c.lines.size() + 1);
    EXPECT_EQ(r.out[0], "Port: " + port_.toStdString() + ", 115200 Baud");
    EXPECT_EQ(std::vector<std::string>(r.out.begin() + 1, r.out.end()), c.lines);
  }
  const CliRun refused = RunCli({"--dir", package_, "--port", "/dev/nonexistent-ve2-probe", "--probe"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.out, ::testing::Contains(StartsWith("Port geöffnet: nein (Port /dev/nonexistent-ve2-probe gibt es nicht")));
  EXPECT_EQ(RunCli({"--probe", "--check"}).status, 2);
  EXPECT_EQ(RunCli({"--probe=ja"}).status, 2);
}

TEST(CliCommandLine, ListPortsPrintsTheTable) {
  const CliRun r = RunCli({"--list-ports"});
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.out.empty());
  EXPECT_THAT(r.out[0], ::testing::AnyOf(::testing::MatchesRegex("Port +Beschreibung +Hersteller +VID +PID"),
                                          "Keine seriellen Ports gefunden."));
}

TEST(CliCommandLine, HelpVersionAndMistakes) {
  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ElementsAre("ve2upd-cli 1.3.1"));

  const CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, Contains(HasSubstr("--port PORT")));

  const CliRun unknown = RunCli({"--prot", "3"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.out.empty());
  EXPECT_THAT(unknown.err, HasSubstr("unbekannte Option: --prot"));
  EXPECT_THAT(unknown.err, HasSubstr("Aufruf: ve2upd-cli [--dir DIR]"));

  QTemporaryDir dir;
  const CliRun noFolder = RunCli({"--dir", dir.filePath("missing")});
  EXPECT_EQ(noFolder.status, 2);
  EXPECT_THAT(noFolder.err, HasSubstr("kein Ordner"));
}

TEST(CliCommandLine, NoUpdateFileFailsWithoutOpeningThePort) {
  QTemporaryDir dir;
  // The port does not exist: a run that opened it would fail with 20040.
  const CliRun r = RunCli({"--dir", dir.path(), "--port", "/dev/nonexistent-ve2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ElementsAre("Keine Update-Datei (*.ZRU) in " + dir.path().toStdString(),
                                 "Fehler beim Update (24150)", "", "Öffnen *.ZRU File:",
                                 "Fehler beim öffnen der Datei", " Fehler beim Update "));
}

// Something that is no update file, given as one: the check and the update
// refuse it at once with 24150, the update having sent nothing. Before,
// /dev/zero grew until memory ran out, a FIFO blocked for ever and a file of
// 300 MB cost three times that in memory.
TEST_F(CliE2E, UpdateFileThatIsNoRegularFileOrTooLargeFailsAtOnceAndSendsNothing) {
  const std::string fifo = dir_.filePath("fifo.ZRU").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  QFile big(dir_.filePath("big.ZRU"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  big.write("VER,1.0\r\n");
  ASSERT_TRUE(big.resize(300LL << 20));  // sparse: costs no disk
  big.close();
  StartSim();

  for (const QString& file : {QStringLiteral("/dev/zero"), QString::fromStdString(fifo), big.fileName()}) {
    SCOPED_TRACE(file.toStdString());
    const CliRun check = RunCli({"--check", "--dir", package_, "--file", file});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, Contains("FEHLER 24150: Update-Datei nicht lesbar"));

    const CliRun update = RunCli(Args() << "--file" << file << "--trace");
    EXPECT_EQ(update.status, 1);
    EXPECT_THAT(update.out, Contains("Version:  ?? "));
    EXPECT_THAT(update.out, Contains("Fehler beim Update (24150)"));
    EXPECT_THAT(update.err, Not(HasSubstr(">"))) << "a message was sent";
  }
}

// A settings file that is a FIFO is not waited on: the defaults hold.
TEST(CliCommandLine, SettingsFileThatIsAFifoIsPassedOver) {
  QTemporaryDir dir;
  QString out;
  ASSERT_EQ(RunSim({"--make-sample", dir.path(), "--seed", "5"}, out), 0);
  ASSERT_EQ(::mkfifo(dir.filePath("VE2_Upd.INF").toLocal8Bit().constData(), 0600), 0);
  const CliRun r = RunCli({"--dir", dir.path(), "--port", "/dev/nonexistent-ve2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, Contains("Fehler beim Update (20040)"));
}

// A forgotten value is a usage error naming the option; the option after it
// is not taken as the value (a port named "--trace", a folder "--check").
TEST(CliCommandLine, OptionWithoutItsValueIsAUsageError) {
  QTemporaryDir dir;
  const std::pair<QStringList, const char*> cases[] = {
      {{"--port", "--trace", "--dir", dir.path()}, "--port braucht einen Wert, nicht die Option --trace"},
      {{"--dir", "--check"}, "--dir braucht einen Wert, nicht die Option --check"},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_THAT(r.err, HasSubstr(said));
  }
}

// The check reads the package only: a port that does not exist is never
// touched, and the exit status says whether the package is sound.
TEST(CliCommandLine, CheckPrintsThePackageAndItsVerdict) {
  QTemporaryDir dir;
  const QString package = dir.filePath("pkg");
  QString out;
  ASSERT_EQ(RunSim({"--make-sample", package, "--seed", "5"}, out), 0);

  const CliRun sound = RunCli({"--check", "--dir", package, "--port", "/dev/nonexistent-ve2"});
  EXPECT_EQ(sound.status, 0);
  EXPECT_THAT(sound.out, Contains("Version: 2.04"));
  EXPECT_THAT(sound.out, Contains(StartsWith("SPU-Zeile 2 (Zeile 6 der Datei): Seriennummern 2097152..4194303")));
  EXPECT_THAT(sound.out, Contains(StartsWith("Zeit auf LocoNet: etwa ")));
  EXPECT_EQ(sound.out.back(), "Paket in Ordnung");

  QFile kpu(package + "/kpu0204.bin");
  ASSERT_TRUE(kpu.open(QIODevice::ReadWrite));
  ASSERT_TRUE(kpu.resize(kpu.size() - 1));  // the final record cut short
  kpu.close();
  const CliRun broken = RunCli({"--check", "--file", package + "/VE2_0204.ZRU", "--dir", package});
  EXPECT_EQ(broken.status, 1);
  EXPECT_THAT(broken.out, Contains("FEHLER 7030: KPU-Image \\kpu0204.bin: endet im letzten Satz"));
  EXPECT_EQ(broken.out.back(), "Paket fehlerhaft");

  const CliRun empty = RunCli({"--check", "--dir", dir.path()});
  EXPECT_EQ(empty.status, 1);
}

}  // namespace
}  // namespace ve2
