// What ve2upd-cli stands on: the event loop (Qt) or the wait on handles
// (Windows), the clock, the port and the port list.
#pragma once

#ifdef _WIN32
#include "platform/win32/portlist.h"
#include "platform/win32/waitclock.h"
#include "platform/win32/winanyport.h"
#else
#include <QCoreApplication>

#include "platform/qt/anyport.h"
#include "platform/qt/eventloopclock.h"
#include "platform/qt/portlist.h"
#endif

namespace ve2::cli {

#ifdef _WIN32
struct Platform {
  Platform(int&, char**) { clock.AddSource(&port); }
  WaitClock clock;
  WinAnyPort port;
};
#else
struct Platform {
  Platform(int& argc, char** argv) : app(argc, argv) {}
  QCoreApplication app;  // first: the clock's timer needs it
  EventLoopClock clock;
  AnyPort port;
};
#endif

}  // namespace ve2::cli
