// Signals a program a test started, only while it runs: QProcess gives pid
// 0 for one that has ended, and kill(0) would hit the test's own group.
#pragma once

#include <QProcess>

#include <signal.h>
#include <sys/types.h>

namespace ve2::test {

inline bool SignalChild(const QProcess& p, int sig) {
  const pid_t pid = static_cast<pid_t>(p.processId());
  return p.state() != QProcess::NotRunning && pid > 0 && ::kill(pid, sig) == 0;
}

}  // namespace ve2::test
