// The readers take paths: each input is written to a file in a folder of
// this process, removed when the process ends normally. In memory where
// the system offers it: on a disk the writes cost fifty times the runs.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ve2::fuzz {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    path_ = base / ("ve2fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Replaces the file name with exactly these bytes.
  std::filesystem::path Write(const char* name, const uint8_t* data, size_t size) const {
    const std::filesystem::path p = path_ / name;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return p;
  }

 private:
  std::filesystem::path path_;
};

inline ScratchFolder& Scratch() {
  static ScratchFolder folder;
  return folder;
}

// An invariant that does not hold is a finding like a crash.
#define VE2_FUZZ_CHECK(cond)                                                          \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

}  // namespace ve2::fuzz
