// The package check on the sample package and on broken copies of it.
#include "app/packagecheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/paths.h"
#include "sim/samplepackage.h"
#include "tempdir.h"

namespace ve2 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class PackageCheckTest : public ::testing::Test {
 public:
  PackageCheckTest() {
    std::string error;
    EXPECT_TRUE(sim::MakeSample(dir.path(), {}, error)) << error;
  }
  PackageCheck Check() const { return CheckPackageFile(Utf8FromPath(dir.path() / sim::kSampleUpdateFile), dir.path()); }
  // Replaces the first occurrence of `from` in the update file.
  void EditUpd(const std::string& from, const std::string& to) const {
    std::string text = dir.Read(sim::kSampleUpdateFile);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    dir.Write(sim::kSampleUpdateFile, text.replace(at, from.size(), to));
  }
  void Cut(const std::string& name, size_t size) const { dir.Write(name, dir.Read(name).substr(0, size)); }
  void Patch(const std::string& name, size_t at, char value) const {
    std::string bytes = dir.Read(name);
    bytes[at] = value;
    dir.Write(name, bytes);
  }

  test::TempDir dir;
};

// Sample: KPU blocks 1..79 data (70..74 in the gap), 80..95 fill, final 0;
// each SPU image 1..39 data, 40..47 fill, final 0; 8 flash pages.
TEST_F(PackageCheckTest, SamplePackageIsSoundWithItsFacts) {
  const PackageCheck c = Check();
  EXPECT_TRUE(c.Sound());
  EXPECT_THAT(c.problems, IsEmpty());
  EXPECT_THAT(c.warnings, IsEmpty());
  EXPECT_EQ(c.version, "2.04");
  EXPECT_EQ(c.date, "12.12.2026");
  ASSERT_TRUE(c.kpu);
  EXPECT_EQ(c.kpu->text1, "0204");
  EXPECT_EQ(c.kpu->text2, "12.12.2026");
  EXPECT_EQ(c.kpu->dataCount, 79);
  EXPECT_EQ(c.kpu->fillCount, 16);
  EXPECT_EQ(c.kpu->dataRead, 79);
  EXPECT_EQ(c.kpu->fillRead, 16);
  EXPECT_EQ(c.kpu->skipped, 5);
  EXPECT_EQ(c.kpu->firstBlock, 1);
  EXPECT_EQ(c.kpu->lastBlock, 79);
  EXPECT_EQ(c.kpu->finalBlock, 0);
  ASSERT_EQ(c.spu.size(), 2u);
  EXPECT_EQ(c.spu[1].low, 2097152);
  EXPECT_EQ(c.spu[1].high, 4194303);
  EXPECT_EQ(c.spu[1].image.dataRead, 39);
  EXPECT_EQ(c.spu[1].image.skipped, 0);  // the gaps are the KPU's only
  ASSERT_EQ(c.flh.size(), 2u);
  EXPECT_FALSE(c.flh[0].skipped);
  EXPECT_EQ(*c.flh[0].size + *c.flh[1].size, 8u * 528);
  ASSERT_EQ(c.so.size(), 3u);
  EXPECT_EQ(c.so[2].number, "300");
  EXPECT_EQ(c.so[2].value16, 17);
  // KPU 74 x 17 + 16 + 16 + 17, one SPU image 39 x 17 + 16 + 8 + 17 and
  // SO 214/215, 8 pages x 34, 3 SO rows x 2; pauses 1 + 2 per image, 1 per
  // flash file.
  EXPECT_EQ(c.exchanges, 1307 + 708 + 272 + 6);
  EXPECT_DOUBLE_EQ(c.pauseSeconds, 8);
  EXPECT_NEAR(c.wireSeconds, 2293 * 0.041305 + 8, 0.05);
}

TEST_F(PackageCheckTest, BrokenCopiesNameTheCodeAndStepOfTheUpdate) {
  struct Case {
    const char* name;
    std::function<void(PackageCheckTest&)> breakIt;
    int32_t code;
    const char* step;
  };
  const Case cases[] = {
      {"KPU image cut inside a record", [](auto& t) { t.Cut("kpu0204.bin", 256 + 10 * 258 + 100); }, 7030,
       "Update KPU"},
      {"KPU image ends before its final record", [](auto& t) { t.Cut("kpu0204.bin", 256 + 79 * 258 + 2 + 32 + 2); },
       7030, "Update KPU"},
      {"surplus data record by the header count", [](auto& t) { t.Patch("kpu0204.bin", 61, 78); }, 7030,
       "Update KPU"},
      {"surplus fill record by the header count", [](auto& t) { t.Patch("kpu0204.bin", 63, 15); }, 7030,
       "Update KPU"},
      {"wrong KPU header", [](auto& t) { t.Patch("kpu0204.bin", 21, 'X'); }, 7020, "Update KPU"},
      {"KPU image missing", [](auto& t) { t.EditUpd("KPU,\\kpu0204.bin", "KPU,\\kpu9999.bin"); }, 7020,
       "Update KPU"},
      {"SPU header on the KPU image", [](auto& t) { t.EditUpd("KPU,\\kpu0204.bin", "KPU,\\spu0204a.bin"); }, 7020,
       "Update KPU"},
      {"second SPU image cut", [](auto& t) { t.Cut("spu0204b.bin", 300); }, 7030, "Update SPU"},
      {"flash file missing", [](auto& t) { t.EditUpd("text0204.bin", "nix.bin"); }, 33150, "Lade Daten Flash  1"},
      {"flash file a byte short",
       [](auto& t) {
         const std::string name = "flash/font0204.bin";
         t.Cut(name, t.dir.Read(name).size() - 1);
       },
       33030, "Lade Daten Flash  2"},
      {"SO value beyond 16 bits", [](auto& t) { t.EditUpd("SO,101,250", "SO,101,40000"); }, 23121,
       "Schreibe SO 101"},
      {"SO number beyond 16 bits", [](auto& t) { t.EditUpd("SO,300,", "SO,70000,"); }, 23121, "Schreibe SO 70000"},
  };
  for (const auto& c : cases) {
    std::string error;
    ASSERT_TRUE(sim::MakeSample(dir.path(), {}, error));
    c.breakIt(*this);
    const PackageCheck r = Check();
    EXPECT_FALSE(r.Sound()) << c.name;
    ASSERT_EQ(r.problems.size(), 1u) << c.name;
    EXPECT_EQ(r.problems[0].code, c.code) << c.name;
    EXPECT_EQ(r.problems[0].step, c.step) << c.name;
  }
}

TEST_F(PackageCheckTest, ProblemsComeInTheOrderTheUpdateMeetsThem) {
  EditUpd("SO,100,5", "SO,100,-40000");
  Cut("flash/text0204.bin", 10);
  Patch("kpu0204.bin", 0, 'X');
  Cut("spu0204b.bin", 256 + 3);
  const PackageCheck c = Check();
  ASSERT_EQ(c.problems.size(), 4u);
  EXPECT_EQ(c.problems[0].code, 7030);
  EXPECT_EQ(c.problems[1].code, 7020);
  EXPECT_EQ(c.problems[2].code, 33030);
  EXPECT_EQ(c.problems[3].code, 23121);
}

TEST_F(PackageCheckTest, WhatTheUpdateSkipsOrRoundsIsNoProblem) {
  // A row outside the flash is passed by, so its missing file does not matter.
  EditUpd("FLH,\\flash\\text0204.bin,1,", "FLH,\\flash\\none.bin,0,");
  EditUpd("SO,100,5", "SO,100,3.5");
  EditUpd("SO,300,&H11", "SO,300,-32768.5");
  const PackageCheck c = Check();
  EXPECT_TRUE(c.Sound());
  EXPECT_TRUE(c.flh[0].skipped);
  EXPECT_FALSE(c.flh[0].size);
  EXPECT_EQ(c.so[0].value16, 4);
  EXPECT_EQ(c.so[2].value16, -32768);
  EXPECT_DOUBLE_EQ(c.pauseSeconds, 7);
}

TEST_F(PackageCheckTest, WarningsLeaveThePackageSound) {
  EditUpd("SPU,2097152,", "SPU,2000000,");
  EditUpd("KPUGAP,&H46,&H4A", "KPUGAP,&H46,&H4A\r\nKPUGAP,60,65\r\nKPUGAP,67,67");
  const PackageCheck c = Check();
  EXPECT_TRUE(c.Sound());
  ASSERT_EQ(c.warnings.size(), 3u);
  EXPECT_THAT(c.warnings[0], HasSubstr("2000000..2097151"));
  EXPECT_THAT(c.warnings[0], HasSubstr("Zeile 1 gilt"));
  EXPECT_THAT(c.warnings[1], HasSubstr("Block 65"));
  EXPECT_THAT(c.warnings[2], HasSubstr("Block 67"));
  EXPECT_EQ(c.kpu->skipped, 5 + 6 + 1);
}

TEST_F(PackageCheckTest, ReportShowsFactsProblemsAndVerdict) {
  std::string report = CheckReport(Check());
  EXPECT_THAT(report, HasSubstr("Version: 2.04\n"));
  EXPECT_THAT(report, HasSubstr("KPU-Image: \\kpu0204.bin\n"));
  EXPECT_THAT(report, HasSubstr("79 Datensätze, 16 Füllsätze, Blöcke 1..79, 5 in Lücken übersprungen, letzter Block 0\n"));
  EXPECT_THAT(report, HasSubstr("SPU 2: Seriennummern 2097152..4194303, Image \\spu0204b.bin\n"));
  EXPECT_THAT(report, HasSubstr("SO 300: 17\n"));
  EXPECT_THAT(report, HasSubstr("Zeit auf LocoNet: etwa 103 s"));
  EXPECT_THAT(report, testing::EndsWith("Paket in Ordnung\n"));

  Patch("kpu0204.bin", 61, 78);
  EditUpd("FLH,\\flash\\text0204.bin,1,", "FLH,\\flash\\text0204.bin,9000,");
  report = CheckReport(Check());
  EXPECT_THAT(report, HasSubstr("FEHLER 7030: KPU-Image \\kpu0204.bin: mehr Datensätze, als der Kopf angibt\n"));
  EXPECT_THAT(report, HasSubstr("außerhalb 1..8192: wird übersprungen"));
  EXPECT_THAT(report, testing::EndsWith("Paket fehlerhaft\n"));

  const PackageCheck missing = CheckPackageFile(Utf8FromPath(dir.path() / "none.ZRU"), dir.path());
  EXPECT_FALSE(missing.Sound());
  EXPECT_THAT(CheckReport(missing), HasSubstr("FEHLER 24150"));
}

}  // namespace
}  // namespace ve2
