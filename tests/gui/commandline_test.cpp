// The window program's command line, run as a user starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace ve2 {
namespace {

struct WindowRun {
  int status = -1;  // -1: still running (the window opened), then killed
  std::string err;
};

WindowRun RunWindowProgram(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VE2UPD_PATH), args);
  WindowRun r;
  if (!p.waitForStarted(5000)) return r;
  if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit) {
    r.status = p.exitCode();
  } else {
    p.kill();
    p.waitForFinished(5000);
  }
  r.err = p.readAllStandardError().toStdString();
  return r;
}

TEST(WindowCommandLine, MistakesEndWith2AndNameTheOption) {
  struct Case {
    QStringList args;
    const char* said;
  };
  const Case cases[] = {
      // The folder forgotten: the next option is not taken for it.
      {{"--dir", "--help"}, "--dir braucht einen Wert, nicht die Option --help"},
      {{"--dir=--version"}, "--dir braucht einen Wert, nicht die Option --version"},
      {{"--dir="}, "--dir braucht einen Wert"},
      {{"--dir"}, "--dir"},
      {{"--bogus"}, "bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const WindowRun r = RunWindowProgram(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.said));
  }
  const WindowRun help = RunWindowProgram({"--help"});
  EXPECT_EQ(help.status, 0);
}

}  // namespace
}  // namespace ve2
