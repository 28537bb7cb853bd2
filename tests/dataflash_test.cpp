/*
 * Tests KpuDataFlashUpdate against the simulated device. Each case writes a file of 528-byte
 * pages, points an FlhTab row at it and checks the pages the device holds, the order of page
 * writes, the progress values, the display lines and the error code, some with a fault injected
 * into one kind of message.
 */
#include "kpu/dataflash.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "kpu/kpucommands.h"
#include "transferfixture.h"

namespace ve2 {
namespace {

using ::testing::ElementsAre;
using sim::Kind;

// Page p of a file: bytes that differ from page to page and cross 0x80.
std::string Pages(int first, int count) {
  std::string out;
  for (int p = first; p < first + count; ++p)
    for (int k = 0; k < 528; ++k) out.push_back(static_cast<char>(p * 13 + k * 7 + (k >> 4)));
  return out;
}

std::array<uint8_t, 528> PageOf(const std::string& file, int index) {
  std::array<uint8_t, 528> page;
  // Page index starts at byte index*528, so the file must hold index+1 pages.
  for (int k = 0; k < 528; ++k) page[k] = static_cast<uint8_t>(file[index * 528 + k]);
  return page;
}

class DataFlashTest : public test::TransferTest {
 protected:
  void Enter() { ASSERT_EQ(Run(KpuEnterBootLoader), 0); }
  void Row(int n, const std::string& name, int16_t first, int16_t count) {
    session.upd.FlhTab[n] = {name, first, count};
    // FlhCount rises to at least n, so a row set alone is still counted.
    session.upd.FlhCount = std::max(session.upd.FlhCount, n);
  }
  int32_t Update(int n, int32_t start = 0) {
    // A nonzero start code lets a test check that an earlier failure is kept.
    int32_t err = start;
    KpuDataFlashUpdate(session, n, err);
    return err;
  }
};

TEST_F(DataFlashTest, PagesRoundTrip) {
  Enter();
  const std::string file = Pages(8190, 3);
  dir.Write("data1.bin", file);
  Row(1, "\\Data1.BIN", 8190, 3);

  ASSERT_EQ(Update(1), 0);
  EXPECT_THAT(device.violations(), ElementsAre());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(device.Page(8190 + i), PageOf(file, i)) << i;  // as in the file
  EXPECT_FALSE(device.PageWritten(8189));
  EXPECT_THAT(WrittenInOrder(Kind::KpuWritePage), ElementsAre(8190, 8191, 8192));
  // Each page is sent as 33 data messages, so three pages make 99.
  EXPECT_EQ(device.CountOf(Kind::KpuData), 3 * 33);
  EXPECT_EQ(device.CountOf(Kind::KpuPrepare), 1);
  // Three pages give 1/3 and 2/3 of 100, cut down to 33 and 66.
  EXPECT_THAT(view.progress, ElementsAre(0, 33, 66, 100));
  EXPECT_THAT(DisplayLines(), ElementsAre("clear", "10,50:KPU Data Flash:", "25,50: 0%", "25,50: 33%", "25,50: 66%",
                                          "25,50: 100%", "clear", "10,50:  *** F E R T I G **"));
}

TEST_F(DataFlashTest, PercentagesRoundDown) {
  Enter();
  dir.Write("d.bin", Pages(1, 100));
  Row(1, "\\d.bin", 1, 100);
  ASSERT_EQ(Update(1), 0);
  ASSERT_EQ(view.progress.size(), 101u);
  // At 29 and 58 of 100 pages the progress is one below the exact share, and the display skips 29%
  // but shows 30%.
  EXPECT_EQ(view.progress[29], 28);  // 29 of 100
  EXPECT_EQ(view.progress[58], 57);
  EXPECT_THAT(DisplayLines(), ::testing::Not(::testing::Contains("25,50: 29%")));
  EXPECT_THAT(DisplayLines(), ::testing::Contains("25,50: 30%"));
}

TEST_F(DataFlashTest, MessageFields) {
  Enter();
  for (int c = 0; c <= 32; ++c)
    for (int r = 1; r <= 16; ++r) session.BlockBuf[c][r] = static_cast<uint8_t>(c);
  ASSERT_EQ(Run(KpuFlashLoadBlock), 0);
  const auto sent = SentMessages();
  // Among the last 33 messages, unit 8 is checked in bytes 25 and 26, and unit 16 in bytes 26 and
  // 27.
  const auto& unit8 = sent[sent.size() - 33 + 8];
  EXPECT_EQ(unit8[26], 0x00);  // D17 = 0x80
  EXPECT_EQ(unit8[25], 0x01);
  const auto& unit16 = sent[sent.size() - 33 + 16];
  EXPECT_EQ(unit16[26], 0x00);  // offset 256
  EXPECT_EQ(unit16[27], 0x01);

  ASSERT_EQ(Run([](Session& s, int16_t& e) { KpuFlashWriteBlock(s, 300, e); }), 0);
  // Page 300 is 0x012C, sent low byte first: 0x2C, then 0x01; 8192 is 0x2000.
  EXPECT_EQ(LastSent()[8], 0x2C);
  EXPECT_EQ(LastSent()[9], 0x01);
  ASSERT_EQ(Run([](Session& s, int16_t& e) { KpuFlashWriteBlock(s, 8192, e); }), 0);
  EXPECT_EQ(LastSent()[8], 0x00);
  EXPECT_EQ(LastSent()[9], 0x20);
  // Column c lands at byte c*16 of the page: 33 columns of 16 bytes fill its 528.
  for (int c = 0; c <= 32; ++c) EXPECT_EQ(device.Page(8192)[c * 16], c) << c;
  EXPECT_THAT(device.violations(), ElementsAre());
}

TEST_F(DataFlashTest, RowsOutsideTheFlashAreSkippedSilently) {
  struct Case {
    const char* name;
    int row;
    int16_t first, count;
    bool sent;
  };
  // The last valid row ends at page 8192 (8000 + 193 - 1). One page more is skipped, as are first
  // 0, first 8193, counts of 0 or below, and rows outside 1..20.
  const Case cases[] = {
      {"ends at 8192", 1, 8000, 193, true},
      {"one page past", 1, 8000, 194, false},
      {"page 300", 1, 300, 1, true},
      {"first 0", 1, 0, 5, false},
      {"count 0", 1, 1, 0, false},
      {"first 8193", 1, 8193, 1, false},
      {"negative count", 1, 10, -3, false},
      {"row 0", 0, 10, 1, false},
      {"row 21", 21, 10, 1, false},
  };
  dir.Write("d.bin", Pages(0, 193));
  for (const auto& c : cases) {
    FreshDevice();
    Enter();
    const size_t before = SentMessages().size();
    // Row 1 is always valid, so rows 0 and 21 fail only on their number.
    Row(1, "\\d.bin", c.first, c.count);  // valid for the cases of a wrong row number
    EXPECT_EQ(Update(c.row), 0) << c.name;
    if (c.sent) {
      EXPECT_EQ(device.CountOf(Kind::KpuWritePage), c.count) << c.name;
      EXPECT_TRUE(device.PageWritten(c.first + c.count - 1)) << c.name;
    } else {
      EXPECT_EQ(SentMessages().size(), before) << c.name;
    }
  }
}

TEST_F(DataFlashTest, AnEarlierCodeIsKept) {
  Enter();
  dir.Write("d.bin", Pages(1, 1));
  Row(1, "\\d.bin", 1, 1);
  const size_t before = SentMessages().size();
  // The update returns the earlier code unchanged and sends nothing.
  EXPECT_EQ(Update(1, 4711), 4711);
  EXPECT_EQ(SentMessages().size(), before);
}

TEST_F(DataFlashTest, FailuresKeepThePagesWritten) {
  // Display commands: 1-3 title, 4-5 " 0%", 6-7 before page 1, 8-9 before
  // page 2, 10-11 before page 3, 12-14 the end.
  struct Case {
    const char* name;
    std::string file;
    Kind kind;  // Other: no fault
    sim::FaultAction action;
    int nth;
    int32_t expected;
    std::vector<int> pages;
  };
  using A = sim::FaultAction;
  // Three pages 5..7. A data fault with nth 34 hits the first message of page 2, after the 33 of
  // page 1, and a refused prepare still writes all three pages with code 0.
  const std::string whole = Pages(5, 3);
  const Case cases[] = {
      {"no file", "", Kind::Other, A::NoAnswer, 1, 33150, {}},
      {"a byte short", whole.substr(0, 3 * 528 - 1), Kind::Other, A::NoAnswer, 1, 33030, {}},
      {"prepare refused", whole, Kind::KpuPrepare, A::Refuse, 1, 0, {5, 6, 7}},
      {"first unit silent", whole, Kind::KpuData, A::NoAnswer, 1, 11102, {}},
      {"page 2 unit refused", whole, Kind::KpuData, A::Refuse, 34, 11106, {5}},
      {"page 2 write refused", whole, Kind::KpuWritePage, A::Refuse, 2, 11106, {5}},
      {"page 2 write silent", whole, Kind::KpuWritePage, A::NoAnswer, 2, 11102, {5}},
      {"title silent", whole, Kind::KpuDisplay, A::NoAnswer, 1, 10102, {}},
      {"first percentage silent", whole, Kind::KpuDisplay, A::NoAnswer, 4, 10102, {}},
      {"percentage before page 2 silent", whole, Kind::KpuDisplay, A::NoAnswer, 8, 10102, {5}},
      {"closing text silent", whole, Kind::KpuDisplay, A::NoAnswer, 14, 10102, {5, 6, 7}},
  };
  // The open-file count is compared after each case, so a failing path that leaves the file open
  // shows up.
  const int filesBefore = OpenFiles();
#ifdef __linux__
  ASSERT_GT(filesBefore, 0);  // else the open-file checks below pass by default
#endif
  for (const auto& c : cases) {
    FreshDevice();
    Enter();
    // Removing the file first keeps the "no file" case from finding the one an earlier case wrote.
    std::filesystem::remove(dir.path() / "flash.bin");
    if (!c.file.empty()) dir.Write("flash.bin", c.file);
    Row(1, "\\flash.bin", 5, 3);
    if (c.kind != Kind::Other) Fault(c.kind, c.action, c.nth);
    EXPECT_EQ(Update(1), c.expected) << c.name;
    // Three seconds pass on the virtual link before the pages are read back.
    WaitSeconds(vlink, 3);
    for (int p : c.pages) EXPECT_EQ(device.Page(p), PageOf(whole, p - 5)) << c.name << " page " << p;
    for (int p = 5; p <= 7; ++p) {
      if (std::find(c.pages.begin(), c.pages.end(), p) == c.pages.end()) {
        EXPECT_FALSE(device.PageWritten(p)) << c.name << " page " << p;
      }
    }
    if (c.expected == 33150 || c.expected == 33030) {
      EXPECT_EQ(device.CountOf(Kind::KpuData), 0) << c.name;  // found before the first page
    }
    EXPECT_EQ(OpenFiles(), filesBefore) << c.name;
  }
}

}  // namespace
}  // namespace ve2
