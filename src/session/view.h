// What the update sequence and the transfers show in the main window.
#pragma once

#include <cstdint>
#include <string>

namespace ve2 {

class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void ShowStatus(const std::string& text) = 0;        // the status line
  virtual void ShowProgress(int percent) = 0;                  // bar and percentage, 0..100
  virtual void ShowSerialNumber(const std::string& text) = 0;  // the serial-number label
  // The error box for code: three lines joined by a carriage return, and
  // the line that names the cause (a broken file with its row, the port's
  // reason), empty when there is none.
  virtual void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) = 0;
  // "Start Update" (and what must not change under a running update).
  virtual void SetUpdateButtonEnabled(bool enabled) = 0;
  // A transfer went through: the blocks or data-flash pages it wrote.
  virtual void TransferDone(int32_t /*written*/) {}
};

}  // namespace ve2
