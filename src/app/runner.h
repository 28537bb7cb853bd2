// The update on a thread of its own. The window programs and the headless
// program start every update here: the line's clock and port are made and
// waited on in the runner's thread, so no box, menu or window move can hold
// the line up. What the update shows comes back as reports, which the
// starting thread takes when it is told that some wait; it sends back only
// a stop request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/advice.h"
#include "app/probe.h"
#include "app/updatesequence.h"
#include "platform/line.h"
#include "settings/settings.h"

namespace ve2 {

// Where the update stands at a report.
struct RunProgress {
  int step = 0, steps = 0;     // "Schritt step von steps"; 0: none yet
  double elapsed = 0;          // seconds since the start
  std::optional<double> left;  // seconds still to go; none when not known
};

struct RunReport {
  enum class Kind { Status, Percent, Serial, Error, End };
  Kind kind = Kind::Status;
  std::string text;   // Status, Serial
  int percent = 0;    // Percent
  int32_t code = 0;   // Error: the code, its lines joined by a carriage
  std::string prompt;  // return, the line that names the cause, and
  std::string reason;  // what to do (from what the line showed)
  std::string advice;
  UpdateResult result;   // End
  std::optional<ProbeResult> probe;  // End of a check of the line
  RunProgress progress;  // at the moment of the report
};

// What one update works with; taken whole into the run.
struct RunOrder {
  std::string UpdFileName;
  std::filesystem::path AppPath;
  ComPortValue ComPortNr;
  LineSettings line;
  std::filesystem::path logFile;  // the run is added to it; empty: no log
  std::string wallTime;           // the log's mark of the run
  AdviceFor adviceFor = AdviceFor::Window;  // where the advice points to
  // Where the record of an update under way is kept (beside the
  // settings); empty: none.
  std::filesystem::path recordFolder;
  // Only the check of the line, which changes nothing: its End carries the
  // findings, and Done when the device answered.
  bool probe = false;
  // On the runner's thread, with milliseconds since the start: every
  // message sent or received, and what a LocoNet-over-TCP server says.
  std::function<void(double ms, bool sent, const uint8_t* bytes, size_t size)> trace;
  std::function<void(double ms, const std::string& text)> notice;
};

class Runner {
 public:
  // lines: makes the clock and port of each run, on the runner's thread.
  // notify: called on the runner's thread when reports wait to be taken;
  // it may only pass a wake to the taking thread (post an event).
  Runner(LineMaker lines, std::function<void()> notify);
  ~Runner();  // cuts a run under way off and waits for its end
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The line of the following runs instead of the one given. Not during a run.
  void UseLines(LineMaker lines);
  // Starts the update; false while a run has not been taken to its end.
  bool Start(RunOrder order);
  // Ends the run at its next wait, or the wait it sleeps in, as cut off.
  // From any thread; also before the run has made its line.
  void RequestStop();
  // The reports since the last call, in order. The last one of a run is
  // End; once it is taken, the next run may start.
  std::vector<RunReport> Take();
  // A run started whose End has not been taken.
  bool Busy() const;
  // Blocks until the run under way has ended; its reports wait to be taken.
  void Wait();

 private:
  void Run(RunOrder order);
  void Push(RunReport report);
  void Join();

  LineMaker lines_;
  std::function<void()> notify_;
  mutable std::mutex mu_;
  std::condition_variable ended_;
  std::vector<RunReport> reports_;
  Clock* clock_ = nullptr;  // the run's, while its line lives
  bool stop_ = false;       // a stop request for the run under way
  bool running_ = false;    // the thread has not finished
  bool busy_ = false;       // End not yet taken
  std::thread thread_;
};

}  // namespace ve2
