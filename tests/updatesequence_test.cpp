// The whole update on virtual time against the simulated device.
#include "app/updatesequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/paths.h"
#include "sim/imagemaker.h"
#include "sim/report.h"
#include "sim/samplepackage.h"
#include "transferfixture.h"

namespace ve2 {
namespace {

using sim::Kind;
using sim::Processor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the whole update through Update_But_Click against the simulated device, with the update
// file and its images written into the temporary folder of TransferTest; FreshDevice resets the
// device and receive state between the cases of a table.
class SequenceTest : public test::TransferTest {
 protected:
  // Every test that calls UpdFile reads the file through this name; the sample-package tests point
  // it at the sample's own file instead.
  SequenceTest() {
    device.config().serialRaw = 1234;
    session.UpdFileName = Utf8FromPath(dir.path() / "VE2_0001.ZRU");
  }

  // The update file, lines joined with CR LF.
  void UpdFile(std::initializer_list<std::string> lines) {
    std::string text;
    // Each line, the last one too, ends in CR LF, and an empty list writes an empty file.
    for (const auto& l : lines) text += l + "\r\n";
    dir.Write("VE2_0001.ZRU", text);
  }
  // An image of one data block `block` and the final block 1000 + block.
  void Image(const std::string& name, Processor cpu, int block) {
    sim::ImageShape image;
    image.cpu = cpu;
    sim::PlainBlock data;
    data.fill(static_cast<uint8_t>(block));
    image.data.push_back({block, data});
    // With the final block behind the data block, one transfer of such an image writes two blocks,
    // the count that the row test and the third-transfer test rely on.
    image.finalBlock = block + 1;
    dir.Write(name, sim::MakeImage(image));
  }
  // The port defaults to "sim"; FailuresBeforeTheFirstStep passes one that cannot be opened.
  UpdateResult Update(const std::string& port = "sim") { return Update_But_Click(session, port); }
  // Counts how often a status text was shown, so a test can tell whether a step ran in one pass
  // only or again in a repeated pass.
  int Shown(const std::string& text) const {
    return static_cast<int>(std::count(view.statuses.begin(), view.statuses.end(), text));
  }
};

// Builds the sample package for serial 1234 and then compares the device with the package's
// expected report; CompareReport returns the differences, so an empty list is a match.
TEST_F(SequenceTest, SamplePackageInOnePassWithEveryStepShown) {
  std::string error;
  ASSERT_TRUE(sim::MakeSample(dir.path(), {3, 1234}, error));
  session.UpdFileName = Utf8FromPath(dir.path() / sim::kSampleUpdateFile);
  const UpdateResult r = Update();
  EXPECT_EQ(r.end, UpdateEnd::Done);
  EXPECT_EQ(sim::CompareReport(dir.Read(sim::kSampleExpectedFile), sim::DeviceReport(device)),
            std::vector<std::string>{});
  // SO 214 holds the low byte of 2234, 0xBA = 186, and SO 215 holds its high byte, 0x08 = 8.
  EXPECT_EQ(device.So(214), 186);  // offset 1234: 2234 = 0x08BA
  EXPECT_EQ(device.So(215), 8);
  // Each step is shown once and in this order; the last status is built from the result's own
  // minutes, so the check does not depend on how long the run took.
  EXPECT_THAT(view.statuses,
              ElementsAre("Teste auf 'SPU im Bootloadermodus'", "Gerät in Updatemodus versetzen", "Seriennummer lesen",
                          "Update SPU", "Update KPU", "Lade Daten Flash  1", "Lade Daten Flash  2",
                          "Warte auf SPU Neustart", "Schreibe S0's", "Warte auf KPU Neustart", "Schreibe SO 100",
                          "Schreibe SO 101", "Schreibe SO 300", DoneText(r.minutes)));
  EXPECT_EQ(view.serial, "1200001234");
  EXPECT_TRUE(view.errors.empty());
  // After a completed update the port is closed again and the button is enabled.
  EXPECT_FALSE(vlink.IsOpen());
  EXPECT_TRUE(view.buttonEnabled);
}

// One failed restart of each processor does not bring a second pass here: the enter, both exits
// and the SO write each reach the device once.
TEST_F(SequenceTest, OneThingToWriteEndsAfterOnePassEvenWhenARestartFails) {
  UpdFile({"DAT,12.12.2026", "VER,1", "SO,7,1"});
  device.config().kpuRestartFailures = 1;
  device.config().spuRestartFailures = 1;
  EXPECT_EQ(Update().end, UpdateEnd::Done);
  EXPECT_EQ(device.CountOf(Kind::KpuEnter1), 1);
  EXPECT_EQ(device.CountOf(Kind::SpuExit), 1);
  EXPECT_EQ(device.CountOf(Kind::KpuExit), 1);
  EXPECT_EQ(device.CountOf(Kind::SoWrite), 1);
  // rfind at position 0 can only match at the start, so this checks the done prefix without fixing
  // the minutes.
  EXPECT_EQ(view.statuses.back().rfind(" *** Fertig ***  ", 0), 0u);
}

// Such a package once entered and left both boot loaders and reported
// " *** Fertig *** " having written nothing.
TEST_F(SequenceTest, PackageThatNamesNothingToWriteIsRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  // "\000" is written with three octal digits so that the digit after it is not read into the
  // escape; sizeof - 1 drops only the literal's own terminator and keeps the explicit zero byte
  // after the last newline.
  static constexpr char utf16[] = "D\0A\0T\0,\0001\0\r\0\n\0S\0O\0,\0007\0,\0001\0\r\0\n\0";
  const Case cases[] = {
      {"empty file", ""},
      {"only DAT and VER", "DAT,12.12.2026\r\nVER,1\r\n"},
      {"saved as UTF-16", std::string(utf16, sizeof utf16 - 1)},
      {"a data-flash row outside the flash only", "FLH,\\a.bin,0,1\r\n"},
  };
  for (const auto& c : cases) {
    FreshDevice();
    dir.Write("VE2_0001.ZRU", c.text);
    view.errors.clear();
    view.reasons.clear();
    const UpdateResult r = Update();
    EXPECT_EQ(r.end, UpdateEnd::Failed) << c.name;
    EXPECT_EQ(r.code, 24150) << c.name;
    // No record at all: each file is refused before a single message reaches the device, with the
    // same prompt a missing file gets.
    EXPECT_TRUE(device.records().empty()) << c.name;
    EXPECT_THAT(view.errors, ElementsAre("\rÖffnen *.ZRU File:\rFehler beim öffnen der Datei")) << c.name;
    ASSERT_EQ(view.reasons.size(), 1u) << c.name;
    EXPECT_THAT(view.reasons[0], HasSubstr("nichts zu schreiben")) << c.name;
    EXPECT_EQ(r.reason, view.reasons[0]) << c.name;
  }
}

// Raw serial 1234 picks the first row whose lower and upper bounds, both inclusive, hold it; image
// i+1 has data block 10 * (i+1), so the block written names the chosen row.
TEST_F(SequenceTest, SpuRowIsTheFirstWhoseInclusiveBoundsHoldTheOffset) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;
    int written;  // row whose image reached the SPU; 0: none, and 32502
  };
  // In the fourth case &H400 is read as hex 1024, so the second row spans 1024 to 1234 and holds
  // the offset at its upper edge.
  const Case cases[] = {
      {"second row holds it", {{"1000", "1199"}, {"1200", "1300"}}, 2},
      {"first of two that hold it", {{"1000", "1300"}, {"1200", "1250"}}, 1},
      {"both bounds inclusive", {{"0", "1233"}, {"1234", "1234"}, {"1234", "5000"}}, 2},
      {"upper bound inclusive", {{"1235", "9999"}, {"&H400", "1234"}}, 2},
      {"no row holds it", {{"0", "1233"}, {"1235", "4194303"}}, 0},
  };
  for (const auto& c : cases) {
    FreshDevice();
    device.config().serialRaw = 1234;
    std::vector<std::string> lines;
    UpdFile({});
    std::string text;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const std::string name = "spu" + std::to_string(i + 1) + ".bin";
      // Row 1 gets block 10, row 2 block 20 and so on; "both bounds inclusive" expects row 2, so
      // block 20 must be the one written.
      Image(name, Processor::Spu, static_cast<int>(i + 1) * 10);
      text += std::string("SPU,") + c.rows[i].first + "," + c.rows[i].second + ",\\" + name + "\r\n";
    }
    dir.Write("VE2_0001.ZRU", text);
    view.errors.clear();
    view.codes.clear();
    const UpdateResult r = Update();
    if (c.written == 0) {
      EXPECT_EQ(r.code, 32502) << c.name;
      EXPECT_EQ(device.BlocksWritten(Processor::Spu), 0) << c.name;
      EXPECT_EQ(device.CountOf(Kind::SpuExit), 0) << c.name;  // stopped before anything is written
      ASSERT_EQ(view.errors.size(), 1u) << c.name;
      EXPECT_EQ(view.errors[0], "Update SPU\rUpdate SPU:\rKeine SPU-Datei für diese Seriennummer");
    } else {
      EXPECT_EQ(r.end, UpdateEnd::Done) << c.name;
      EXPECT_TRUE(device.BlockWritten(Processor::Spu, c.written * 10)) << c.name;
      // Two blocks are the chosen image's data block and its final block, which leaves none for
      // another row's image.
      EXPECT_EQ(device.BlocksWritten(Processor::Spu), 2) << c.name;
    }
  }
}

// A processor that never restarts has its image transferred again in the next pass; the third
// transfer is refused with the case's code and prompt, and the update ends as failed.
TEST_F(SequenceTest, ThirdImageTransferOfAProcessorIsRefused) {
  struct Case {
    const char* name;
    bool spu;
    int32_t code;
    const char* prompt;
  };
  const Case cases[] = {
      {"SPU never restarts", true, 32501, "Update SPU\rUpdate SPU:\rUpdate nicht möglich!!"},
      {"KPU never restarts", false, 31501, "Update KPU\rUpdate KPU:\rUpdate nicht möglich!!"},
  };
  for (const auto& c : cases) {
    FreshDevice();
    device.config().serialRaw = 1234;
    (c.spu ? device.config().spuRestartFailures : device.config().kpuRestartFailures) = 100;
    Image("kpu.bin", Processor::Kpu, 5);
    Image("spu.bin", Processor::Spu, 6);
    UpdFile({"KPU,\\kpu.bin", "SPU,0,4194303,\\spu.bin"});
    view.errors.clear();
    const UpdateResult r = Update();
    EXPECT_EQ(r.end, UpdateEnd::Failed) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_THAT(view.errors, ElementsAre(c.prompt)) << c.name;
    EXPECT_EQ(view.statuses.back(), " Fehler beim Update ") << c.name;
    // Two transfers of the failing processor; the other one only in the first pass.
    EXPECT_EQ(device.CountOf(Kind::SpuWriteBlock), c.spu ? 4 : 2) << c.name;
    // Each image has two blocks: four write commands are two transfers and two are one.
    EXPECT_EQ(device.CountOf(Kind::KpuWriteBlock), c.spu ? 2 : 4) << c.name;
    EXPECT_EQ(device.CountOf(Kind::KpuEnter1), 3 + (c.spu ? 1 : 2)) << c.name;  // each pass and each KPU transfer
  }
}

// An SO holds one byte: 300 reached the device as 44 and 3.5 as 4, and the
// update stopped only at the read-back, after both images and the flash.
TEST_F(SequenceTest, SoRowsTheDeviceCannotHoldAreRefusedBeforeTheFirstMessage) {
  struct Case {
    const char* name;
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {"value beyond a byte", "SO,100,256", "SO-Zeile 2 (Zeile 2 der Datei), SO 100 = 256"},
      {"value not whole", "SO,100,3.5", "SO 100 = 3.5: Wert"},
      {"negative value", "SO,100,-1", "SO 100 = -1: Wert"},
      {"value beyond 16 bits", "SO,100,40000", "Wert"},
      {"number beyond 1023", "SO,1024,1", "SO 1024 = 1: Nummer"},
      {"negative number", "SO,-1,1", "Nummer"},
  };
  for (const auto& c : cases) {
    FreshDevice();
    UpdFile({"SO,7,1", c.line});
    view.errors.clear();
    view.reasons.clear();
    const UpdateResult r = Update();
    EXPECT_EQ(r.code, 23121) << c.name;
    EXPECT_TRUE(device.records().empty()) << c.name;
    ASSERT_EQ(view.errors.size(), 1u) << c.name;
    // Only the text from the first CR on is checked; the step name in front of it is not part of
    // the case.
    EXPECT_EQ(view.errors[0].substr(view.errors[0].find('\r')), "\rWrite SO:\rSO falsch geschrieben") << c.name;
    EXPECT_THAT(view.reasons[0], HasSubstr(c.reason)) << c.name;
  }
}

TEST_F(SequenceTest, SoRowsAtTheEdgesOfWhatTheDeviceHolds) {
  // An SO number with a fraction is taken, unlike such a value: 7.5 becomes SO 8, and &H10 and
  // &HFF are read as 16 and 255.
  UpdFile({"SO,0,0", "SO,1023,255", "SO,&H10,&HFF", "SO,7.5,2"});  // 7.5: SO 8, as ever
  EXPECT_EQ(Update().end, UpdateEnd::Done);
  EXPECT_EQ(device.So(1023), 255);
  EXPECT_EQ(device.So(16), 255);
  EXPECT_EQ(device.So(8), 2);
}

// Each case writes the sample package and cuts one file to `size` bytes; the damage must be
// reported before the device gets any message, with the step's prompt and a reason that names the
// file.
TEST_F(SequenceTest, BrokenPackageIsRefusedBeforeTheFirstMessage) {
  struct Case {
    const char* name;
    const char* file;  // cut to `size` bytes
    size_t size;
    int32_t code;
    const char* prompt;
    const char* reason;
  };
  const Case cases[] = {
      // Found today only after 77 blocks were written.
      {"KPU image ends before its final record", "kpu0204.bin", 256 + 79 * 258 + 36, 7030,
       "Update KPU\rLoad Data:\rBlockfehler", "KPU-Image \\kpu0204.bin: endet im letzten Satz"},
      {"second flash file short", "flash/font0204.bin", 100, 33030,
       "Lade Daten Flash  2\rUpdate Datenflash:\rBlockfehler",
       "FLH-Zeile 2 (Zeile 8 der Datei), Daten-Flash \\flash\\font0204.bin: kürzer als 5 Seiten"},
  };
  for (const auto& c : cases) {
    FreshDevice();
    std::string error;
    ASSERT_TRUE(sim::MakeSample(dir.path(), {3, 1234}, error));
    // Reads the generated file back and writes only its first `size` bytes in its place.
    dir.Write(c.file, dir.Read(c.file).substr(0, c.size));
    session.UpdFileName = Utf8FromPath(dir.path() / sim::kSampleUpdateFile);
    view.errors.clear();
    view.reasons.clear();
    const UpdateResult r = Update();
    EXPECT_EQ(r.end, UpdateEnd::Failed) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_THAT(view.errors, ElementsAre(c.prompt)) << c.name;
    EXPECT_THAT(view.reasons, ElementsAre(c.reason)) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_TRUE(device.records().empty()) << c.name;
    EXPECT_EQ(view.statuses.back(), " Fehler beim Update ") << c.name;
    EXPECT_FALSE(vlink.IsOpen()) << c.name;
  }
}

// Only the row that the serial number chooses is written: a broken image
// in another row does not stop the update, one in the device's own row
// stops it before its first block.
TEST_F(SequenceTest, BrokenSpuImageMattersOnlyToTheDevicesOfItsRow) {
  struct Case {
    const char* name;
    std::function<void(test::TempDir&)> breakIt;
    int32_t code;  // 0: the update completes
    const char* reason;
  };
  // The inner lambda copies file and size, since it is kept in the case's std::function and called
  // after cut has returned.
  const auto cut = [](const char* file, size_t size) {
    return [=](test::TempDir& d) { d.Write(file, d.Read(file).substr(0, size)); };
  };
  const Case cases[] = {
      {"other row's image cut", cut("spu0204b.bin", 300), 0, ""},
      {"other row's image missing", [](test::TempDir& d) { std::filesystem::remove(d.path() / "spu0204b.bin"); }, 0,
       ""},
      // Cut in its last data record: a transfer would have written 38 blocks.
      {"own row's image cut", cut("spu0204a.bin", 256 + 39 * 258 - 10), 7030,
       "SPU-Zeile 1 (Zeile 5 der Datei), Image \\spu0204a.bin: endet in einem Datensatz"},
      {"own row's image missing", [](test::TempDir& d) { std::filesystem::remove(d.path() / "spu0204a.bin"); },
       7020, "SPU-Zeile 1 (Zeile 5 der Datei), Image \\spu0204a.bin: nicht gefunden"},
  };
  for (const auto& c : cases) {
    FreshDevice();
    device.config().serialRaw = 1234;  // in the first row
    std::string error;
    ASSERT_TRUE(sim::MakeSample(dir.path(), {3, 1234}, error));
    c.breakIt(dir);
    session.UpdFileName = Utf8FromPath(dir.path() / sim::kSampleUpdateFile);
    view.errors.clear();
    view.reasons.clear();
    const UpdateResult r = Update();
    // A broken image in the other row still leaves the device matching the sample's expected
    // report.
    if (c.code == 0) {
      EXPECT_EQ(r.end, UpdateEnd::Done) << c.name;
      EXPECT_EQ(sim::CompareReport(dir.Read(sim::kSampleExpectedFile), sim::DeviceReport(device)),
                std::vector<std::string>{})
          << c.name;
      continue;
    }
    EXPECT_EQ(r.code, c.code) << c.name;
    // A missing image is reported as "Updatefile falsch" and a cut one as "Blockfehler", both
    // under the Load Data step of Update SPU.
    EXPECT_EQ(view.errors, std::vector<std::string>{"Update SPU\rLoad Data:\r" +
                                                    std::string(c.code == 7020 ? "Updatefile falsch" : "Blockfehler")})
        << c.name;
    EXPECT_THAT(view.reasons, ElementsAre(c.reason)) << c.name;
    // The serial number was read; nothing of the SPU's transfer was sent.
    EXPECT_EQ(view.serial, "1200001234") << c.name;
    // No SPU prepare, no data and no block of either processor went out, so the check came before
    // the SPU's transfer began.
    EXPECT_EQ(device.CountOf(Kind::SpuPrepare), 0) << c.name;
    EXPECT_EQ(device.CountOf(Kind::SpuData), 0) << c.name;
    EXPECT_EQ(device.BlocksWritten(Processor::Spu), 0) << c.name;
    EXPECT_EQ(device.BlocksWritten(Processor::Kpu), 0) << c.name;
  }
}

// Flash rows are loaded once per update, though the failed KPU restart makes a second pass write
// the KPU image again.
TEST_F(SequenceTest, DataFlashIsLoadedOnceAlsoWhenAPassRepeats) {
  const std::string page(528, '\x5A');
  dir.Write("a.bin", page);
  dir.Write("b.bin", page + page);
  dir.Write("c.bin", page);
  Image("kpu.bin", Processor::Kpu, 5);
  UpdFile({"KPU,\\kpu.bin", "FLH,\\a.bin,1,1", "FLH,\\b.bin,10,2", "FLH,\\c.bin,20,1"});
  device.config().kpuRestartFailures = 1;  // a second pass writes the KPU image again
  EXPECT_EQ(Update().end, UpdateEnd::Done);
  EXPECT_EQ(Shown("Lade Daten Flash  1"), 1);
  EXPECT_EQ(Shown("Lade Daten Flash  2"), 1);
  EXPECT_EQ(Shown("Lade Daten Flash  3"), 1);
  EXPECT_EQ(Shown("Update KPU"), 2);
  // a.bin and c.bin hold one page each and b.bin holds two, so four page writes mean each file
  // reached the device once.
  EXPECT_EQ(device.CountOf(Kind::KpuWritePage), 4);
}

// A port that will not open fails with 20040 before any message is sent; a missing update file
// fails with 24150 before the port is tried at all.
TEST_F(SequenceTest, FailuresBeforeTheFirstStep) {
  session.StatusText = "Warte auf KPU Neustart";  // left from an earlier update
  vlink.Close();
  UpdFile({"SO,7,1"});
  UpdateResult r = Update("/nonexistent/port");
  EXPECT_EQ(r.code, 20040);
  ASSERT_EQ(view.errors.size(), 1u);
  // Nothing precedes the first CR, so the status text left from an earlier update does not reach
  // the prompt.
  EXPECT_EQ(view.errors[0], "\rOpen ComPort:\rPort kann nicht geöffnet werden");
  EXPECT_TRUE(device.records().empty());

  // The package comes before the port: a missing update file is told even
  // where the port would not open either.
  session.UpdFileName = Utf8FromPath(dir.path() / "missing.ZRU");
  const int opens = vlink.opens();
  r = Update("sim");
  EXPECT_EQ(r.code, 24150);
  // The view still holds the first run's prompt, so the second prompt stands at index 1.
  ASSERT_EQ(view.errors.size(), 2u);
  EXPECT_EQ(view.errors[1], "\rÖffnen *.ZRU File:\rFehler beim öffnen der Datei");
  EXPECT_TRUE(device.records().empty());
  EXPECT_FALSE(vlink.IsOpen());
  // The open count is unchanged, which shows the port was not opened at all for the missing file.
  EXPECT_EQ(vlink.opens(), opens);
  EXPECT_EQ(view.statuses.back(), " Fehler beim Update ");
  EXPECT_TRUE(view.buttonEnabled);
}

// With the SPU already in its boot loader, the update answers its boot-mode test as often as the
// device needs, once here, before it goes on, and it breaks none of the device's rules.
TEST_F(SequenceTest, SpuWaitingInItsBootLoaderIsAnsweredFirst) {
  device.config().spuInBootLoader = true;
  device.config().bootModeTestAnswersNeeded = 1;
  UpdFile({"SO,7,1"});
  EXPECT_EQ(Update().end, UpdateEnd::Done);
  EXPECT_EQ(device.BootModeAnswers(0x01), 1);
  EXPECT_TRUE(device.violations().empty());
}

TEST_F(SequenceTest, StopInTheKpuImageCutsOffAndTheNextUpdateCompletesIt) {
  std::string error;
  ASSERT_TRUE(sim::MakeSample(dir.path(), {4, 1234}, error));
  session.UpdFileName = Utf8FromPath(dir.path() / sim::kSampleUpdateFile);
  int kpuData = 0;
  size_t sentAtStop = 0;
  // Counts sent messages with 0xED first and 0x08 third as KPU data; the 480th, 16 * 30, requests
  // the stop in the middle of the KPU image.
  session.link.Trace = [&](bool sent, const uint8_t* b, size_t) {
    // A nonzero sentAtStop ends the counting, so the stop is requested once.
    if (!sent || sentAtStop) return;
    if (b[0] == 0xED && b[2] == 0x08 && ++kpuData == 16 * 30) {
      vlink.RequestStop();
      sentAtStop = SentMessages().size();
    }
  };
  UpdateResult r = Update();
  EXPECT_EQ(r.end, UpdateEnd::CutOff);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(SentMessages().size(), sentAtStop);  // nothing more after the stop
  EXPECT_FALSE(vlink.IsOpen());
  EXPECT_TRUE(view.buttonEnabled);

  // The trace is removed and the stop cleared; three virtual seconds then let answers to the
  // cut-off run pass before the second update.
  session.link.Trace = nullptr;
  vlink.ClearStop();
  WaitSeconds(vlink, 3);
  r = Update();
  EXPECT_EQ(r.end, UpdateEnd::Done);
  // The second update completes what the first one cut off, so the device matches the expected
  // report.
  EXPECT_EQ(sim::CompareReport(dir.Read(sim::kSampleExpectedFile), sim::DeviceReport(device)),
            std::vector<std::string>{});
}

// Minutes are rounded to tenths, half to even, and are shown after three spaces with no trailing
// .0 and no leading zero.
TEST(DoneText, ElapsedMinutesRoundedToOneDecimal) {
  struct Case {
    double seconds;
    const char* text;
  };
  // 150 s is 25 tenths, shown as "2.5min"; 120 s is 20 tenths, shown as "2min"; 24 s is 4 tenths,
  // shown as ".4min".
  const Case cases[] = {{150, " *** Fertig ***   2.5min"},
                        {120, " *** Fertig ***   2min"},
                        {24, " *** Fertig ***   .4min"},
                        {63, " *** Fertig ***   1min"},    // 10.5 tenths: the even 10
                        {69, " *** Fertig ***   1.2min"}};  // 11.5 tenths: the even 12
  for (const auto& c : cases) EXPECT_EQ(DoneText(ElapsedMinutes(c.seconds)), c.text) << c.seconds;
}

}  // namespace
}  // namespace ve2
