// The package check on the sample package and on broken copies of it.
#include "app/packagecheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/paths.h"
#include "sim/samplepackage.h"
#include "tempdir.h"

namespace ve2 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// ASCII text as UTF-16 (little endian, with its mark), as an editor may save it.
std::string Utf16(const std::string& text) {
  // A little-endian byte-order mark, then each character followed by a zero byte; this is UTF-16
  // only for ASCII input.
  std::string out = "\xff\xfe";
  for (char ch : text) out += std::string{ch, '\0'};
  return out;
}

class PackageCheckTest : public ::testing::Test {
 public:
  PackageCheckTest() {
    std::string error;
    // Each test starts from a fresh sample package in its own temporary folder.
    EXPECT_TRUE(sim::MakeSample(dir.path(), {}, error)) << error;
  }
  // The package's own folder also serves as the program folder, the second place where images are
  // looked for.
  PackageCheck Check() const { return CheckPackageFile(Utf8FromPath(dir.path() / sim::kSampleUpdateFile), dir.path()); }
  // Replaces the first occurrence of `from` in the update file.
  void EditUpd(const std::string& from, const std::string& to) const {
    std::string text = dir.Read(sim::kSampleUpdateFile);
    const size_t at = text.find(from);
    // A fatal assertion in a void helper ends only the helper; the test goes on with the file
    // unchanged.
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
  // The sample's KPUGAP row &H46,&H4A spans blocks 70..74, the five counted here.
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
  // 2293 exchanges at 0.022467 s each come to about 51.5 s, and with these 8 s of pauses about
  // 59.5 s, which the report rounds to 60.
  EXPECT_DOUBLE_EQ(c.pauseSeconds, 8);
  // 35 bytes at 16457 baud and the 1.2 ms gap: the echo is the message itself on the bus.
  EXPECT_NEAR(c.wireSeconds, 2293 * 0.022467 + 8, 0.05);
}

TEST_F(PackageCheckTest, BrokenCopiesNameTheCodeStepAndRowOfTheUpdate) {
  struct Case {
    const char* name;
    std::function<void(PackageCheckTest&)> breakIt;
    int32_t code;
    const char* step;
    const char* what;  // the text names the file, its row and the fault
    bool spuRow;       // stops only a device of that row
  };
  // 7020 marks an image that is missing or has the wrong header, and 7030 one whose records do not
  // fit. The cut offsets show a 256-byte header followed by 258-byte data records. Setting byte 61
  // to 78, or byte 63 to 15, puts the header count one below the 79 data or 16 fill records, so
  // one record goes uncounted.
  const Case cases[] = {
      {"KPU image cut inside a record", [](auto& t) { t.Cut("kpu0204.bin", 256 + 10 * 258 + 100); }, 7030,
       "Update KPU", "KPU-Image \\kpu0204.bin: endet in einem Datensatz", false},
      {"KPU image ends before its final record", [](auto& t) { t.Cut("kpu0204.bin", 256 + 79 * 258 + 2 + 32 + 2); },
       7030, "Update KPU", "endet im letzten Satz", false},
      {"surplus data record by the header count", [](auto& t) { t.Patch("kpu0204.bin", 61, 78); }, 7030,
       "Update KPU", "mehr Datensätze, als der Kopf angibt", false},
      {"surplus fill record by the header count", [](auto& t) { t.Patch("kpu0204.bin", 63, 15); }, 7030,
       "Update KPU", "mehr Füllsätze", false},
      {"wrong KPU header", [](auto& t) { t.Patch("kpu0204.bin", 21, 'X'); }, 7020, "Update KPU",
       "falscher Kopf", false},
      {"KPU image missing", [](auto& t) { t.EditUpd("KPU,\\kpu0204.bin", "KPU,\\kpu9999.bin"); }, 7020,
       "Update KPU", "KPU-Image \\kpu9999.bin: nicht gefunden", false},
      {"SPU header on the KPU image", [](auto& t) { t.EditUpd("KPU,\\kpu0204.bin", "KPU,\\spu0204a.bin"); }, 7020,
       "Update KPU", "falscher Kopf", false},
      {"second SPU image cut", [](auto& t) { t.Cut("spu0204b.bin", 300); }, 7030, "Update SPU",
       "SPU-Zeile 2 (Zeile 6 der Datei), Image \\spu0204b.bin: endet in einem Datensatz", true},
      {"first SPU image missing", [](auto& t) { t.EditUpd("spu0204a.bin", "nix.bin"); }, 7020, "Update SPU",
       "SPU-Zeile 1 (Zeile 5 der Datei), Image \\nix.bin: nicht gefunden", true},
      {"flash file missing", [](auto& t) { t.EditUpd("text0204.bin", "nix.bin"); }, 33150, "Lade Daten Flash  1",
       "FLH-Zeile 1 (Zeile 7 der Datei), Daten-Flash \\flash\\nix.bin: nicht gefunden", false},
      {"flash file a byte short",
       [](auto& t) {
         // Pages 100..104 of 528 bytes make 2640 bytes, so one byte less is refused as shorter
         // than five pages.
         const std::string name = "flash/font0204.bin";
         t.Cut(name, t.dir.Read(name).size() - 1);
       },
       33030, "Lade Daten Flash  2", "kürzer als 5 Seiten", false},
      // An SO keeps one byte; its numbers run to 1023.
      {"SO value beyond a byte", [](auto& t) { t.EditUpd("SO,101,250", "SO,101,300"); }, 23121, "Schreibe SO 101",
       "SO-Zeile 2 (Zeile 11 der Datei), SO 101 = 300: Wert ist keine ganze Zahl in 0..255", false},
      {"SO value not whole", [](auto& t) { t.EditUpd("SO,101,250", "SO,101,3.5"); }, 23121, "Schreibe SO 101",
       "SO 101 = 3.5", false},
      {"SO value negative", [](auto& t) { t.EditUpd("SO,101,250", "SO,101,-1"); }, 23121, "Schreibe SO 101",
       "SO 101 = -1", false},
      {"SO value beyond 16 bits", [](auto& t) { t.EditUpd("SO,101,250", "SO,101,40000"); }, 23121,
       "Schreibe SO 101", "SO 101 = 40000", false},
      {"SO number beyond 1023", [](auto& t) { t.EditUpd("SO,300,", "SO,1024,"); }, 23121, "Schreibe SO 1024",
       "SO-Zeile 3 (Zeile 12 der Datei), SO 1024 = 17: Nummer nicht in 0..1023", false},
      {"SO number negative", [](auto& t) { t.EditUpd("SO,300,", "SO,-1,"); }, 23121, "Schreibe SO -1", "Nummer",
       false},
  };
  for (const auto& c : cases) {
    std::string error;
    // Each case starts from the sample made again in the same folder, so one case's damage does
    // not carry into the next.
    ASSERT_TRUE(sim::MakeSample(dir.path(), {}, error));
    c.breakIt(*this);
    const PackageCheck r = Check();
    EXPECT_FALSE(r.Sound()) << c.name;
    ASSERT_EQ(r.problems.size(), 1u) << c.name;
    EXPECT_EQ(r.problems[0].code, c.code) << c.name;
    EXPECT_EQ(r.problems[0].step, c.step) << c.name;
    EXPECT_THAT(r.problems[0].what, HasSubstr(c.what)) << c.name;
    // Refusal() is null exactly for the SPU-row problems; every other problem refuses the whole
    // package.
    EXPECT_EQ(r.Refusal() == nullptr, c.spuRow) << c.name;
  }
}

// Such packages entered and left both boot loaders and reported success.
TEST_F(PackageCheckTest, PackageThatNamesNothingToWriteIsBroken) {
  // None of these texts names anything to write. The row at page 9000 lies outside 1..8192 and is
  // passed by, and DAT and VER write nothing. Each gives one problem, 24150, with no step, and
  // that problem is the refusal.
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"random bytes", std::string("\x8f\x12\xff\x00\x7f\xe4 ZRU\x01\x9a\x80\x0a\x41\x42", 16)},
      {"saved as UTF-16", Utf16("DAT,1\r\nKPU,\\kpu0204.bin\r\nSO,5,1\r\n")},
      {"only DAT and VER", "DAT,12.12.2026\r\nVER,2.04\r\n"},
      {"a data-flash row outside the flash only", "FLH,\\flash\\text0204.bin,9000,3\r\n"},
  };
  for (const auto& [name, text] : cases) {
    dir.Write(sim::kSampleUpdateFile, text);
    const PackageCheck c = Check();
    EXPECT_FALSE(c.Sound()) << name;
    ASSERT_EQ(c.problems.size(), 1u) << name;
    EXPECT_EQ(c.problems[0].code, 24150) << name;
    EXPECT_EQ(c.problems[0].step, "") << name;
    EXPECT_EQ(c.Refusal(), &c.problems[0]) << name;
    EXPECT_THAT(CheckReport(c), HasSubstr("FEHLER 24150: Update-Datei nennt nichts zu schreiben")) << name;
  }
  // One thing to write is enough.
  dir.Write(sim::kSampleUpdateFile, "SO,5,1\r\n");
  EXPECT_TRUE(Check().Sound());
}

TEST_F(PackageCheckTest, ProblemsComeInTheOrderTheUpdateMeetsThem) {
  EditUpd("SO,100,5", "SO,100,-40000");
  Cut("flash/text0204.bin", 10);
  Patch("kpu0204.bin", 0, 'X');
  Cut("spu0204b.bin", 256 + 3);
  const PackageCheck c = Check();
  // The faults were made in another order. The problems come SPU image (7030), KPU header (7020),
  // flash file (33030), SO value (23121), so the SPU images are checked before the KPU image.
  ASSERT_EQ(c.problems.size(), 4u);
  EXPECT_EQ(c.problems[0].code, 7030);
  EXPECT_EQ(c.problems[1].code, 7020);
  EXPECT_EQ(c.problems[2].code, 33030);
  EXPECT_EQ(c.problems[3].code, 23121);
}

TEST_F(PackageCheckTest, WhatTheUpdateSkipsOrTheDeviceHoldsIsNoProblem) {
  // A row outside the flash is passed by, so its missing file does not matter.
  EditUpd("FLH,\\flash\\text0204.bin,1,", "FLH,\\flash\\none.bin,0,");
  // SO 1023 = 255 and SO 0 = 0 sit at the bounds of both ranges and pass.
  EditUpd("SO,100,5", "SO,1023,255");
  EditUpd("SO,300,&H11", "SO,0,0");
  const PackageCheck c = Check();
  EXPECT_TRUE(c.Sound());
  EXPECT_TRUE(c.flh[0].skipped);
  EXPECT_FALSE(c.flh[0].size);
  EXPECT_EQ(c.so[0].number16, 1023);
  EXPECT_EQ(c.so[0].value16, 255);
  EXPECT_EQ(c.so[2].value16, 0);
  // The skipped flash row brings no pause, one second less than the sample's 8.
  EXPECT_DOUBLE_EQ(c.pauseSeconds, 7);
}

TEST_F(PackageCheckTest, WarningsLeaveThePackageSound) {
  // Row 2 now starts at 2000000, inside row 1's range, so 2000000..2097151 lies in both rows and
  // row 1 holds for it.
  EditUpd("SPU,2097152,", "SPU,2000000,");
  EditUpd("KPUGAP,&H46,&H4A", "KPUGAP,&H46,&H4A\r\nKPUGAP,60,65\r\nKPUGAP,67,67");
  const PackageCheck c = Check();
  EXPECT_TRUE(c.Sound());
  ASSERT_EQ(c.warnings.size(), 3u);
  EXPECT_THAT(c.warnings[0], HasSubstr("2000000..2097151"));
  EXPECT_THAT(c.warnings[0], HasSubstr("Zeile 1 gilt"));
  EXPECT_THAT(c.warnings[1], HasSubstr("Block 65"));
  EXPECT_THAT(c.warnings[2], HasSubstr("Block 67"));
  // The two new gaps skip six and one more blocks, 12 in all.
  EXPECT_EQ(c.kpu->skipped, 5 + 6 + 1);
}

// A device whose serial number falls between the rows stops with 32502
// only after both processors entered their boot loaders.
TEST_F(PackageCheckTest, SerialNumbersNoRowHoldsAreAWarning) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;
    std::vector<std::string> uncovered;
  };
  // Holes are listed in rising order whatever the row order, and only up to the highest serial any
  // row covers. A row inside another adds none, and a row whose low exceeds its high covers
  // nothing.
  const Case cases[] = {
      {"rows that meet", {{"0", "99"}, {"100", "200"}}, {}},
      {"a hole between two rows", {{"0", "99"}, {"101", "200"}}, {"100..100"}},
      {"holes in any row order", {{"300", "400"}, {"0", "99"}, {"150", "200"}}, {"100..149", "201..299"}},
      {"a row inside another", {{"0", "500"}, {"100", "200"}, {"600", "700"}}, {"501..599"}},
      {"an empty row covers nothing", {{"0", "99"}, {"150", "120"}, {"200", "300"}}, {"100..199"}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& [low, high] : c.rows) text += std::string("SPU,") + low + "," + high + ",\\spu0204a.bin\r\n";
    dir.Write(sim::kSampleUpdateFile, text);
    const PackageCheck r = Check();
    EXPECT_TRUE(r.Sound()) << c.name;
    std::vector<std::string> holes;
    for (const std::string& w : r.warnings)
      if (w.find("in keiner SPU-Zeile") != std::string::npos) holes.push_back(w.substr(14, w.find(' ', 14) - 14));
    EXPECT_EQ(holes, c.uncovered) << c.name;
  }
}

TEST_F(PackageCheckTest, ReportShowsFactsProblemsAndVerdict) {
  std::string report = CheckReport(Check());
  EXPECT_THAT(report, HasSubstr("Version: 2.04\n"));
  // Each image found is reported with the full path where it was found.
  EXPECT_THAT(report, HasSubstr("KPU-Image: \\kpu0204.bin\n    gefunden: " + Utf8FromPath(dir.path() / "kpu0204.bin") + "\n"));
  EXPECT_THAT(report, HasSubstr("79 Datensätze, 16 Füllsätze, Blöcke 1..79, 5 in Lücken übersprungen, letzter Block 0\n"));
  EXPECT_THAT(report, HasSubstr("SPU-Zeile 2 (Zeile 6 der Datei): Seriennummern 2097152..4194303, Image \\spu0204b.bin\n"));
  EXPECT_THAT(report, HasSubstr("FLH-Zeile 2 (Zeile 8 der Datei): \\flash\\font0204.bin, Seiten 100..104, 2640 Bytes\n"
                                "    gefunden: " + Utf8FromPath(dir.path() / "flash" / "font0204.bin") + "\n"));
  EXPECT_THAT(report, HasSubstr("SO-Zeile 3 (Zeile 12 der Datei): SO 300 = 17\n"));
  EXPECT_THAT(report, HasSubstr("Zeit auf LocoNet: etwa 60 s"));
  EXPECT_THAT(report, testing::EndsWith("Paket in Ordnung\n"));

  Patch("kpu0204.bin", 61, 78);
  // Moving the first flash row to page 9000 is no problem, only a note that the row is skipped;
  // the patched KPU count alone makes the package faulty.
  EditUpd("FLH,\\flash\\text0204.bin,1,", "FLH,\\flash\\text0204.bin,9000,");
  report = CheckReport(Check());
  EXPECT_THAT(report, HasSubstr("FEHLER 7030: KPU-Image \\kpu0204.bin: mehr Datensätze, als der Kopf angibt\n"));
  EXPECT_THAT(report, HasSubstr("außerhalb 1..8192: wird übersprungen"));
  EXPECT_THAT(report, testing::EndsWith("Paket fehlerhaft\n"));

  // A missing update file also gives 24150.
  const PackageCheck missing = CheckPackageFile(Utf8FromPath(dir.path() / "none.ZRU"), dir.path());
  EXPECT_FALSE(missing.Sound());
  EXPECT_THAT(CheckReport(missing), HasSubstr("FEHLER 24150"));
}

// A missing image is named at its row with every place it was looked for:
// beside the update file, then in the program folder.
TEST_F(PackageCheckTest, MissingImageShowsEveryPlaceSearched) {
  test::TempDir program;
  EditUpd("spu0204b.bin", "sub\\nix.bin");
  // The program folder is empty here, so the image is found nowhere. The row's backslashes become
  // folder separators in both searched paths.
  const PackageCheck c = CheckPackageFile(Utf8FromPath(dir.path() / sim::kSampleUpdateFile), program.path());
  const std::string report = CheckReport(c);
  EXPECT_THAT(report, HasSubstr("SPU-Zeile 2 (Zeile 6 der Datei): Seriennummern 2097152..4194303, Image \\sub\\nix.bin\n"
                                "    fehlt, gesucht: " +
                                Utf8FromPath(dir.path() / "sub" / "nix.bin") + ", " +
                                Utf8FromPath(program.path() / "sub" / "nix.bin") + "\nFLH-Zeile 1"));
  EXPECT_THAT(report, HasSubstr("FEHLER 7020: SPU-Zeile 2 (Zeile 6 der Datei), Image \\sub\\nix.bin: nicht gefunden\n"));
  EXPECT_THAT(report, testing::EndsWith("Paket fehlerhaft\n"));

  // Found in the program folder when it is not beside the update file.
  std::filesystem::create_directories(program.path() / "sub");
  // Once the program folder holds the file, the image is found there and the report gives that
  // path.
  program.Write("sub/nix.bin", dir.Read("spu0204b.bin"));
  EXPECT_THAT(CheckReport(CheckPackageFile(Utf8FromPath(dir.path() / sim::kSampleUpdateFile), program.path())),
              HasSubstr("Image \\sub\\nix.bin\n    gefunden: " + Utf8FromPath(program.path() / "sub" / "nix.bin") + "\n"));
}

}  // namespace
}  // namespace ve2
