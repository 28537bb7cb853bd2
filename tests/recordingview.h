// A stand-in for the main window that keeps what it was asked to show.
#pragma once

#include <string>
#include <vector>

#include "session/view.h"

namespace ve2::test {

// Records each call the session makes instead of drawing anything. Statuses, percents and errors
// pile up in call order, while the serial number and the button state keep only the last value
// set.
class RecordingView : public UpdateView {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowProgress(int percent) override { progress.push_back(percent); }
  void ShowSerialNumber(const std::string& text) override { serial = text; }
  // Each error call adds one entry to codes, errors and reasons, so entries at the same index
  // belong to the same error.
  void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) override {
    codes.push_back(code);
    errors.push_back(prompt);
    reasons.push_back(reason);
  }
  void SetUpdateButtonEnabled(bool enabled) override { buttonEnabled = enabled; }

  std::vector<std::string> statuses;
  std::vector<int> progress;
  std::string serial = "  -----";
  std::vector<int32_t> codes;
  std::vector<std::string> errors;
  std::vector<std::string> reasons;
  bool buttonEnabled = true;
};

}  // namespace ve2::test
