/*
 * Checks the sample package that sim::MakeSample writes into a temporary folder, and
 * sim::CompareReport, which checks a device's report against the package's expected-state
 * description. MakeIn builds a package for a seed and a raw serial number and returns that
 * description's text, which later tests search line by line. The update file is read back through
 * ReadUpdFile to check its tables and that each image it names exists. The image sizes follow the
 * block and page options, and the same seed gives the same bytes. CompareReport is driven with
 * hand-written description and report texts, one case per kind of difference.
 */
#include "sim/samplepackage.h"

#include <gtest/gtest.h>

#include "platform/filelookup.h"
#include "platform/paths.h"
#include "sim/report.h"
#include "tempdir.h"
#include "updatefile/numbers.h"
#include "updatefile/updfile.h"

namespace ve2 {
namespace {

using sim::CompareReport;

// Passes only seed and serial, so every other option keeps its default. A failed make is recorded
// with its error text through EXPECT_TRUE rather than ending the test.
std::string MakeIn(const test::TempDir& dir, uint32_t serial, uint32_t seed = 1) {
  std::string error;
  EXPECT_TRUE(sim::MakeSample(dir.path(), {seed, serial}, error)) << error;
  return dir.Read(sim::kSampleExpectedFile);
}

TEST(SamplePackage, UpdateFileNamesEveryPartAndItsFilesAreFound) {
  test::TempDir dir;
  MakeIn(dir, 1234);
  UpdateTables t;
  int16_t err = 0;
  ReadUpdFile(t, Utf8FromPath(dir.path() / sim::kSampleUpdateFile), err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(t.UpdVersion, "2.04");
  ASSERT_EQ(t.SpuCount, 2);
  // The two rows together hold every raw serial number, without overlap.
  EXPECT_EQ(ReadNumber(t.SpuTab[1][1]), 0);
  EXPECT_EQ(ReadNumber(t.SpuTab[2][1]), ReadNumber(t.SpuTab[1][2]) + 1);
  // 4194303 is 2^22 - 1; the value one above it is refused by MakeSample, as
  // BadSerialNumberIsRefused shows.
  EXPECT_EQ(ReadNumber(t.SpuTab[2][2]), 4194303);
  ASSERT_EQ(t.FlhCount, 2);
  EXPECT_EQ(t.FlhTab[2].FirstPage, 100);
  // Row 1 of the gap table spans blocks 70 to 74 inclusive; the description test below finds
  // neither end block written, but block 75 written.
  ASSERT_EQ(t.KpuGapCount, 1);
  EXPECT_EQ(t.KpuGapTab[1][0], 70);
  EXPECT_EQ(t.KpuGapTab[1][1], 74);
  ASSERT_EQ(t.SoCount, 3);
  // Row 3 of the SO list holds the SO number in column 1 and its value in column 2, both as text.
  EXPECT_EQ(t.SoTab[3][1], "300");
  EXPECT_EQ(t.SoTab[3][2], "17");
  // Each name is looked up through ResolveImagePath against the package folder, the way an update
  // finds its images.
  for (const std::string& name : {t.KpuFile, t.SpuTab[1][3], t.SpuTab[2][3], t.FlhTab[1].Name, t.FlhTab[2].Name})
    EXPECT_TRUE(std::filesystem::is_regular_file(ResolveImagePath(dir.path(), name))) << name;
  // The second flash image holds five pages of 528 bytes each.
  EXPECT_EQ(std::filesystem::file_size(ResolveImagePath(dir.path(), t.FlhTab[2].Name)), 5u * 528);
}

TEST(SamplePackage, DescriptionFollowsTheSerialNumber) {
  struct Case {
    uint32_t serial;
    const char* spuImage;
    const char* so214;
    const char* so215;
  };
  // 1234 gives 2234 = 0x08BA; 3000000 has low 15 bits 18112, giving 19112 = 0x4AA8;
  // 32767 gives 33767 = 0x83E7, whose bit 15 is dropped.
  const Case cases[] = {{1234, "spu0204a.bin", "so 214 186\n", "so 215 8\n"},
                        {3000000, "spu0204b.bin", "so 214 168\n", "so 215 74\n"},
                        {32767, "spu0204a.bin", "so 214 231\n", "so 215 3\n"}};
  // Each case gets a fresh folder, so no file from an earlier serial number is found.
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string expected = MakeIn(dir, c.serial);
    EXPECT_NE(expected.find(c.spuImage), std::string::npos) << c.serial;
    EXPECT_NE(expected.find(c.so214), std::string::npos) << c.serial;
    EXPECT_NE(expected.find(c.so215), std::string::npos) << c.serial;
    // Gap blocks are never written; block 0 is the final record.
    EXPECT_EQ(expected.find("block kpu 70 "), std::string::npos);
    EXPECT_EQ(expected.find("block kpu 74 "), std::string::npos);
    EXPECT_NE(expected.find("block kpu 75 "), std::string::npos);
    EXPECT_NE(expected.find("block kpu 0 "), std::string::npos);
    // Block 95 is expected as 512 hex digits of F, that is 256 bytes of 0xFF.
    EXPECT_NE(expected.find("block kpu 95 " + std::string(512, 'F')), std::string::npos);
  }
}

TEST(SamplePackage, SameSeedSamePackage) {
  test::TempDir a, b, c;
  MakeIn(a, 1234, 7);
  MakeIn(b, 1234, 7);
  MakeIn(c, 1234, 8);
  EXPECT_EQ(a.Read("kpu0204.bin"), b.Read("kpu0204.bin"));
  EXPECT_EQ(a.Read("flash/font0204.bin"), b.Read("flash/font0204.bin"));
  // A different seed must change the KPU image, or a missing image could pass the first two checks
  // unnoticed.
  EXPECT_NE(a.Read("kpu0204.bin"), c.Read("kpu0204.bin"));
}

TEST(SamplePackage, SizesSetTheRecordsAndPages) {
  test::TempDir dir;
  std::string error;
  sim::SampleOptions o;
  o.kpuBlocks = 1024;
  o.spuBlocks = 64;
  o.pages = 2048;
  ASSERT_TRUE(sim::MakeSample(dir.path(), o, error)) << error;
  // 256 header bytes, data records of 258, two end marks, fill records of 2, the final record.
  const auto size = [](int data, int fill) { return 256u + 258u * data + 2 + 2u * fill + 2 + 258; };
  // Data records are the blocks less block 0 and the fill records. With 1024 blocks that gives
  // 1023 - 170 = 853, and a size of 256 + 258*853 + 2 + 340 + 2 + 258 = 220932 bytes.
  EXPECT_EQ(dir.Read("kpu0204.bin").size(), size(1023 - 170, 170));
  EXPECT_EQ(dir.Read("spu0204a.bin").size(), size(63 - 10, 10));
  EXPECT_EQ(dir.Read("flash/text0204.bin").size(), 768u * 528);
  EXPECT_EQ(dir.Read("flash/font0204.bin").size(), 1280u * 528);
  const std::string upd = dir.Read(sim::kSampleUpdateFile);
  // The FLH fields are first page and page count: text covers pages 1 to 768, and font covers 769
  // to 769 + 1280 - 1 = 2048, all the pages asked for.
  EXPECT_NE(upd.find("FLH,\\flash\\text0204.bin,1,768\r\n"), std::string::npos);
  EXPECT_NE(upd.find("FLH,\\flash\\font0204.bin,769,1280\r\n"), std::string::npos);
}

TEST(SamplePackage, BadSerialNumberIsRefused) {
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(sim::MakeSample(dir.path(), {1, 4194304}, error));
  EXPECT_FALSE(error.empty());
}

TEST(CompareReport, NamesEachKindOfDifference) {
  // Lines starting with '#' and report lines such as count, display or spu-in-boot-loader are not
  // compared, as the equal case shows; kpu-in-boot-loader is compared.
  const std::string expected =
      "# comment\nkpu-in-boot-loader 0\nso 214 186\nso 100 5\nblock kpu 65 00112233\npage 3 AABB\n";
  struct Case {
    const char* name;
    std::string report;
    std::vector<std::string> diffs;
  };
  const Case cases[] = {
      {"equal, with lines that are not compared",
       "count KpuData 16\ndisplay text [x]\nkpu-in-boot-loader 0\nspu-in-boot-loader 1\nso 214 186\nso 100 5\n"
       "block kpu 65 00112233\npage 3 AABB\n",
       {}},
      {"a byte differs",
       "kpu-in-boot-loader 0\nso 214 186\nso 100 5\nblock kpu 65 00112299\npage 3 AABB\n",
       {"block kpu 65: differs from byte 3 on (99, expected 33)"}},
      {"a block is missing and a gap block written",
       "kpu-in-boot-loader 0\nso 214 186\nso 100 5\nblock kpu 70 FFFFFFFF\npage 3 AABB\n",
       {"block kpu 65: not written", "block kpu 70: written, but nothing was expected there"}},
      {"an SO value left out reads as 0, one too many is named",
       "kpu-in-boot-loader 0\nso 100 5\nso 7 1\nblock kpu 65 00112233\npage 3 AABB\n",
       {"so 214: 0, expected 186", "so 7: 1, expected 0"}},
      {"the loader still runs, and a violation",
       "violation bad checksum (at 1.0 s)\nkpu-in-boot-loader 1\nso 214 186\nso 100 5\nblock kpu 65 00112233\n"
       "page 3 AABB\n",
       {"violation bad checksum (at 1.0 s)", "kpu-in-boot-loader: 1, expected 0"}},
  };
  // Each list is compared whole, so both the wording and the order of the differences are fixed.
  for (const auto& c : cases) EXPECT_EQ(CompareReport(expected, c.report), c.diffs) << c.name;
}

TEST(CompareReport, ReportOfAnUntouchedDeviceDiffersFromAnyPackage) {
  test::TempDir dir;
  const std::string expected = MakeIn(dir, 1234);
  sim::Device device;
  // With 3 as the third argument exactly three differences come back. Since the untouched device
  // wrote nothing, block 0 heads them.
  const auto diffs = CompareReport(expected, sim::DeviceReport(device), 3);
  ASSERT_EQ(diffs.size(), 3u);
  EXPECT_EQ(diffs[0], "block kpu 0: not written");
}

}  // namespace
}  // namespace ve2
