// A file written line by line as things happen: each write goes to the
// system at once, a sync puts it on the disk, so a killed program leaves
// what it wrote. A file that is no regular file (a terminal, a pipe) is
// only ever written, and never waited on: what it cannot take at once is
// dropped.
#pragma once

#include <filesystem>
#include <string>

namespace ve2 {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens path for appending, creating it when missing. False, with the
  // system's reason in why, when it cannot be written (a folder, no
  // permission, a pipe nobody reads).
  bool Open(const std::filesystem::path& path, std::string& why);
  bool IsOpen() const { return fd_ >= 0; }
  // False when the file refused it.
  bool Write(const std::string& text);
  // To the disk; nothing on a terminal or pipe.
  void Sync();
  void Close();

 private:
  int fd_ = -1;
  bool regular_ = false;
};

}  // namespace ve2
