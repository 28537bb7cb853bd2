#include "sim/virtuallink.h"

#include <algorithm>

namespace ve2::sim {

VirtualLink::VirtualLink(Device& device, double start) : device_(device), now_(start) {
  device_.SetStartTime(start);
}

void VirtualLink::Yield(double deadline) {
  ++yields_;
  // Jump to the next due byte or the deadline, but never stand still and
  // never more than a millisecond, so that waits measured on this clock
  // end as they would.
  const double step = std::min({0.001, std::max(0.0, device_.NextDue() - now_), std::max(0.0, deadline - now_)});
  now_ += std::max(step, 1e-6);

  std::vector<uint8_t> due;
  device_.TakeDue(now_, due);
  if (!open_) return;  // a closed port hears nothing
  pending_.insert(pending_.end(), due.begin(), due.end());
  pending_.insert(pending_.end(), injected_.begin(), injected_.end());
  injected_.clear();

  const size_t n = chunk_ == 0 ? pending_.size() : std::min(chunk_, pending_.size());
  if (n == 0) return;
  // The receiver may touch the port (discard, write): hand over a copy.
  const std::vector<uint8_t> batch(pending_.begin(), pending_.begin() + static_cast<long>(n));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
  Deliver(batch.data(), batch.size());
}

bool VirtualLink::ApplyLineSettings(const LineSettings& line) {
  ++settingsApplied_;
  line_ = line;
  // A real port refuses a rate of 0 as well.
  return !settingsFail_ && line.baud > 0;
}

bool VirtualLink::Open() {
  if (open_) return true;
  if (openFails_ || name_.empty() || name_.rfind("/nonexistent", 0) == 0) return false;
  open_ = true;
  lost_ = false;
  ++opens_;
  pending_.clear();  // a freshly opened port holds nothing old
  errorText_.clear();  // as a real port: an earlier failure's reason is gone
  return true;
}

bool VirtualLink::Write(const uint8_t* data, size_t size) {
  if (!open_ || writeFails_) return false;
  device_.FromProgram(data, size, now_);
  return true;
}

void VirtualLink::Inject(const std::vector<uint8_t>& bytes) {
  injected_.insert(injected_.end(), bytes.begin(), bytes.end());
}

}  // namespace ve2::sim
