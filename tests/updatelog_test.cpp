// The log: written as things happen, one run at most about 64 KB with the
// last messages before an error, whole runs kept up to the file's limit,
// and a terminal or pipe only ever written.
#include "app/updatelog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tempdir.h"

namespace ve2 {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Every line is in the file as soon as it is written: a run that is
// killed in the middle leaves its lines up to the last step begun.
TEST(UpdateLog, LinesAreInTheFileAsTheyHappen) {
  test::TempDir dir;
  UpdateLog log(dir.path() / "run.log");
  ASSERT_TRUE(BeginRun(log, "heute", 100, "VE2_0204.ZRU", "/dev/ttyUSB0", 115200, false));
  log.Step(101, "Update KPU");
  const std::string midway = dir.Read("run.log");
  EXPECT_THAT(midway, StartsWith("==== heute ====\n"));
  EXPECT_THAT(midway, HasSubstr("ComPort: /dev/ttyUSB0\n"));
  EXPECT_THAT(midway, EndsWith("   1000.000 Schritt: Update KPU\n"));
  log.Transfer(138.5, "Update KPU", 96);
  EXPECT_THAT(dir.Read("run.log"), EndsWith("  38500.000 Update KPU fertig: 96 Blöcke, 0 Messages, 37.5 s\n"));
}

// A run of a full-size image: its messages do not fill the file, only
// the last ones before an error stand there, and the run stays below
// its limit with its end line.
TEST(UpdateLog, ARunStaysBelowItsLimitWithTheLastMessagesBeforeAnError) {
  test::TempDir dir;
  UpdateLog log(dir.path() / "run.log");
  ASSERT_TRUE(log.Begin("heute", 0));
  const uint8_t message[31] = {0xED, 0x1F};
  double now = 0;
  for (int step = 0; step < 3000; ++step) {
    log.Step(now, "Schritt " + std::to_string(step));
    for (int m = 0; m < 40; ++m) log.Message(now += 0.02, m % 2 == 0, message, sizeof message);
  }
  log.LastMessages();
  EXPECT_TRUE(log.End("Fehler 102: Update KPU||keine Antwort von der Zentrale"));
  const std::string text = dir.Read("run.log");
  EXPECT_LE(text.size(), kRunLimit);
  EXPECT_GT(text.size(), kRunLimit / 2);  // the steps filled it, as far as there was room
  EXPECT_THAT(text, HasSubstr("die weiteren Zeilen dieses Laufs fehlen"));
  EXPECT_THAT(text, HasSubstr("Die letzten 50 Messages davor:\n"));
  const std::string tail = text.substr(text.find("Die letzten 50 Messages davor:\n"));
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '>'), 25);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '<'), 25);
  EXPECT_THAT(text, EndsWith("Ende: Fehler 102: Update KPU||keine Antwort von der Zentrale\n"));
}

// The next run would pass the file's limit: the oldest whole runs go, and
// the file never starts inside a run.
TEST(UpdateLog, TheOldestWholeRunsGoWhenTheNextWouldPassTheLimit) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "run.log";
  dir.Write("run.log", std::string(700, 'x') + "\n==== alt ====\nein alter Lauf\nEnde: fertig\n");
  UpdateLog log(file, 900, 200);
  ASSERT_TRUE(log.Begin("neu", 0));
  EXPECT_TRUE(log.End("fertig"));
  EXPECT_EQ(dir.Read("run.log"), "==== alt ====\nein alter Lauf\nEnde: fertig\n==== neu ====\nEnde: fertig\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "run.log.new"));
}

TEST(UpdateLog, AFolderOrAPathThatCannotBeWrittenIsRefusedWithItsReason) {
  test::TempDir dir;
  std::string why;
  UpdateLog folder(dir.path());
  EXPECT_FALSE(folder.Begin("heute", 0, &why));
  EXPECT_EQ(why, "ist ein Ordner");
  UpdateLog missing(dir.path() / "fehlt" / "x" / "run.log");
  dir.Write("fehlt", "eine Datei, kein Ordner");
  EXPECT_FALSE(missing.Begin("heute", 0, &why));
  EXPECT_FALSE(why.empty());
}

TEST(LogTrim, DropsTheOldestRunsToStayBelowTheLimit) {
  const std::string a = "==== 1 ====\naaaa\n", b = "==== 2 ====\nbbbb\n", c = "==== 3 ====\ncc\n";
  const std::string old = "before any mark\n" + a + b + c;
  struct Case {
    size_t next, limit;
    std::string kept;
  } cases[] = {
      {10, 1000, old},             // room for all
      {10, 10 + old.size(), old},  // exactly full
      {10, 9 + old.size(), a + b + c},
      {10, 10 + b.size() + c.size(), b + c},
      {10, 9 + c.size(), ""},      // the newest run alone is too large for the rest
      {5000, 1000, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(TrimRuns(old, k.next, k.limit), k.kept) << k.next << " " << k.limit;
}

TEST(LogTrim, FileStaysBelowItsLimitAndKeepsTheNewestRun) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "run.log";
  UpdateLog log(file, 400, 120);
  for (int run = 0; run < 20; ++run) {
    log.Begin("run " + std::to_string(run), 0);
    for (int i = 0; i < 5; ++i) log.Line("line " + std::to_string(i));
    EXPECT_TRUE(log.End("fertig"));
    EXPECT_LE(std::filesystem::file_size(file), 400u) << run;
  }
  const std::string text = dir.Read("run.log");
  EXPECT_THAT(text, StartsWith("==== run "));
  EXPECT_THAT(text, HasSubstr("==== run 19 ====\n"));
  EXPECT_THAT(text, HasSubstr("==== run 18 ====\n"));
}

// --- Time -------------------------------------------------------------------

}  // namespace
}  // namespace ve2
