// Every reader of a file named by the user or the package, given something
// that is not an ordinary file: each must refuse at once, not block on a
// FIFO, not read a device without end, not take a folder for an empty file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#endif

#include "bootloader/imagefile.h"
#include "kpu/flashfile.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "tempdir.h"
#include "updatefile/updfile.h"

namespace ve2 {
namespace {

#ifndef _WIN32
// Plays the other end of a FIFO: whenever a reader waits on it, writes
// `bytes` and closes. A reader that opened the FIFO then reads those bytes
// as if they were a file instead of hanging for ever, so the test fails
// where it would have hung.
class FifoFeeder {
 public:
  FifoFeeder(std::filesystem::path path, std::string bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)), thread_([this] { Run(); }) {}
  ~FifoFeeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      // Without a reader this fails (ENXIO) and touches nothing.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, bytes_.data(), bytes_.size());
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::filesystem::path path_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
#endif

std::string ImageHeader() {
  std::string header(kKpuImageHeader);
  header.resize(256, '\0');
  return header;
}

struct ReaderCase {
  const char* name;
  const char* fileName;
  std::string sound;  // what a FIFO feeds: a good file of this kind
  std::string refused;  // the reader's answer to anything but a regular file
  // Reads path (named fileName inside its folder) and tells what came of it.
  std::function<std::string(const std::filesystem::path&)> read;
};

std::vector<ReaderCase> Readers() {
  return {
      {"update file", "VE2_0204.ZRU", "VER,9.99\r\n", "24150",
       [](const std::filesystem::path& p) {
         UpdateTables t;
         int16_t err = 0;
         ReadUpdFile(t, Utf8FromPath(p), err);
         return std::to_string(err) + (err ? "" : " " + t.UpdVersion);
       }},
      {"settings", "VE2_Upd.INF", "\"fifo\"\r\n9600\r\n", "3 115200",
       [](const std::filesystem::path& p) {
         Settings s;
         s.ComPortNr = std::string("stale");
         ReadSettings(s, p.parent_path());
         return SettingText(s.ComPortNr) + " " + SettingText(s.Baudrate);
       }},
      {"image", "kpu.bin", ImageHeader(), "7020",
       [](const std::filesystem::path& p) {
         ImageReader r;
         int16_t err = 0;
         r.Open(p, kKpuImageHeader, err);
         return std::to_string(err);
       }},
      {"data-flash file", "data.bin", std::string(528, 'x'), "33150",
       [](const std::filesystem::path& p) {
         FlashFileReader r;
         int32_t err = 0;
         r.Open(p, 1, err);
         return std::to_string(err);
       }},
  };
}

TEST(OddFiles, SoundFileOfEachKindIsRead) {
  // The other half of the table below: the same readers take a regular file.
  const char* expected[] = {"0 9.99", "fifo 9600", "0", "0"};
  int i = 0;
  for (const ReaderCase& r : Readers()) {
    test::TempDir dir;
    EXPECT_EQ(r.read(dir.Write(r.fileName, r.sound)), expected[i++]) << r.name;
  }
}

TEST(OddFiles, AnythingButARegularFileIsRefusedAtOnce) {
  for (const ReaderCase& r : Readers()) {
    SCOPED_TRACE(r.name);
    {
      test::TempDir dir;
      const auto p = dir.path() / r.fileName;
      std::filesystem::create_directory(p);
      EXPECT_EQ(r.read(p), r.refused) << "folder";
    }
#ifndef _WIN32
    {
      test::TempDir dir;
      const auto p = dir.path() / r.fileName;
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
      FifoFeeder feeder(p, r.sound);
      EXPECT_EQ(r.read(p), r.refused) << "FIFO";
    }
    {
      test::TempDir dir;
      const auto p = dir.path() / r.fileName;
      std::filesystem::create_symlink("/dev/zero", p);
      EXPECT_EQ(r.read(p), r.refused) << "link to /dev/zero";
    }
#endif
  }
}

}  // namespace
}  // namespace ve2
