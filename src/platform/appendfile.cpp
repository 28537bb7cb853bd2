/*
 * Wraps a file descriptor opened for appending, with the Windows and POSIX calls side by side.
 * Open records whether the target is a regular file. On POSIX that flag makes the open
 * non-blocking for any other target, and it limits Sync to regular files.
 */
#include "platform/appendfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#undef Yield
#else
#include <unistd.h>
#endif

#include "platform/platformtexts.h"

namespace ve2 {

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::filesystem::path& path, std::string& why) {
  // Reopening first releases any descriptor still held.
  Close();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) {
    why = PlatformT(PlatformText::IsFolder);
    return false;
  }
  // A missing path counts as regular, since the open creates a regular file.
  regular_ = !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
#ifdef _WIN32
  const int err = _wsopen_s(&fd_, path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _SH_DENYNO,
                            _S_IREAD | _S_IWRITE);
  if (err != 0) fd_ = -1;
#else
  // A pipe or terminal must never hold the update up.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (regular_ ? 0 : O_NONBLOCK), 0644);
#endif
  if (fd_ < 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

bool AppendFile::Write(const std::string& text) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
#ifdef _WIN32
    const int n = _write(fd_, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    // A write cut off by a signal is retried; any other failure ends the write.
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return false;  // a full pipe: the rest is dropped
    // A partial write continues from where the system stopped.
    done += static_cast<size_t>(n);
  }
  return true;
}

void AppendFile::Sync() {
  if (fd_ < 0 || !regular_) return;
#ifdef _WIN32
  _commit(fd_);
#else
  ::fsync(fd_);
#endif
}

void AppendFile::Close() {
  if (fd_ < 0) return;
#ifdef _WIN32
  _close(fd_);
#else
  ::close(fd_);
#endif
  // Reset, so that a second Close or the destructor does nothing.
  fd_ = -1;
}

}  // namespace ve2
