/*
 * Checks the firmware path from end to end. It covers how a serial number becomes the two bytes
 * patched into KPU blocks, and how one 256-byte block of an image file is laid into a buffer with
 * 16 columns and rows counted from 1. It also covers how KpuUpdate and SpuUpdate send an image
 * file's data, fill and final records to a simulated device. The transfer tests build image files
 * with sim::MakeImage from an ImageShape and run the update through the TransferTest fixture. They
 * then read back the stored blocks, the order of block writes, the message counts, the progress
 * list and the display lines. The failure tests make the device refuse or ignore the nth message
 * of one kind, then check the returned code and which blocks were kept.
 */
#include <gmock/gmock.h>

#include <optional>

#include "bootloader/imagefile.h"
#include "kpu/kpuupdate.h"
#include "loconet/keys.h"
#include "sim/imagemaker.h"
#include "spu/spucommands.h"
#include "spu/spuupdate.h"
#include "transferfixture.h"

namespace ve2 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using sim::Kind;
using sim::PlainBlock;
using sim::Processor;

// Distinct contents per block, with bytes on both sides of 0x80.
PlainBlock Pattern(int seed) {
  PlainBlock b;
  // Values wrap modulo 256. For seed 0 the first bytes are 0, 11, 22, and so on. Byte 16 is 16*11
  // + 1 = 177, since the i >> 4 term shifts each run of 16.
  for (int i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(seed * 37 + i * 11 + (i >> 4));
  return b;
}

// These are the contents a fill block leaves on the device.
PlainBlock Erased() {
  PlainBlock b;
  b.fill(0xFF);
  return b;
}

// --- the serial value ---

TEST(SerialValue, LowByteAndBits8To14OfTheOffsetPlus1000) {
  struct Case {
    int32_t serien;
    int16_t lo, hi;
  };
  // Every case fits M = ((SerienNr - 1200000000) AND 0x7FFF) + 1000, with SerLo the low byte of M
  // and SerHi its bits 8 to 14. For 1200001234, M = 2234 = 0x08BA, which gives 186 and 8.
  const Case cases[] = {
      {1200000000, 0xE8, 0x03},  // M = 1000
      {1200040000, 0x28, 0x20},  // 40000 AND 0x7FFF = 7232, M = 8232
      {1200001234, 186, 8},      // M = 2234
      {1200031767, 0xFF, 0x7F},  // M = 32767, the last that fits 16 bits
      {1200031768, 0x00, 0x00},  // M = 32768: bit 15 is not part of SerHi
      {1200065535, 0xE7, 0x03},  // low 15 bits 32767, M = 33767
      {1204194303, 0xE7, 0x03},  // the largest raw number
  };
  for (const auto& c : cases) {
    DeviceValues dev;
    dev.SerienNr = c.serien;
    SetSerLoHi(dev);
    EXPECT_EQ(dev.SerLo, c.lo) << c.serien;
    EXPECT_EQ(dev.SerHi, c.hi) << c.serien;
  }
}

// --- the image file's block layout ---

TEST(ImageLayout, CornersOfBothHalves) {
  // One marked byte sits at each end of both 128-byte halves, plus byte 143. Every other byte
  // stays zero, and a zero still comes out as its row's key byte.
  std::array<uint8_t, 256> file{};
  file[0] = 0x11;    // column 15, row 1
  file[127] = 0x22;  // column 1, row 16
  file[128] = 0x33;  // column 0, row 16
  file[143] = 0x44;  // column 0, row 1
  file[255] = 0x55;  // column 14, row 1
  BlockBuffer buf{};
  LayImageBlock(file.data(), buf);
  // Each stored byte is XORed with the ImageKey entry of its row, whatever its column.
  EXPECT_EQ(buf[15][1], 0x11 ^ ImageKey[1]);
  EXPECT_EQ(buf[1][16], 0x22 ^ ImageKey[16]);
  EXPECT_EQ(buf[0][16], 0x33 ^ ImageKey[16]);
  EXPECT_EQ(buf[0][1], 0x44 ^ ImageKey[1]);
  EXPECT_EQ(buf[14][1], 0x55 ^ ImageKey[1]);
  EXPECT_EQ(buf[13][1], ImageKey[1]);  // byte 16, a zero
}

TEST(ImageLayout, UndoesTheImageMaker) {
  const PlainBlock plain = Pattern(5);
  const std::string bytes = sim::ScrambleBlock(plain);
  BlockBuffer buf{};
  // Laying the scrambled bytes must give back the plain block, with column c and row r holding
  // plain[c*16 + r - 1].
  LayImageBlock(reinterpret_cast<const uint8_t*>(bytes.data()), buf);
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) ASSERT_EQ(buf[c][r], plain[c * 16 + r - 1]) << c << "," << r;
}

// --- transfers against the simulated device ---

class FirmwareTest : public test::TransferTest {
 protected:
  FirmwareTest() { session.upd.KpuFile = "\\KPU120.BIN"; }  // found as kpu120.bin

  // The image goes into the fixture's temp folder under the lower-case name that KpuFile resolves
  // to.
  void WriteKpuImage(const sim::ImageShape& image) { dir.Write("kpu120.bin", sim::MakeImage(image)); }

  // Data blocks carry Pattern(n), but the final block carries Pattern(finalBlock + 1), so a final
  // block can be told apart from a data block with the same number. Fill lists only block numbers,
  // because their contents are the erased block.
  static sim::ImageShape Shape(Processor cpu, std::vector<int> data, std::vector<int> fill, int finalBlock) {
    sim::ImageShape image;
    image.cpu = cpu;
    for (int n : data) image.data.push_back({n, Pattern(n)});
    image.fill = std::move(fill);
    image.finalBlock = finalBlock;
    image.finalData = Pattern(finalBlock + 1);
    return image;
  }

  // This passes only if the device wrote exactly these blocks: each one is checked, and the count
  // rules out any others.
  void ExpectWritten(Processor p, const std::vector<int>& blocks) {
    for (int b : blocks) EXPECT_TRUE(device.BlockWritten(p, b)) << b;
    EXPECT_EQ(device.BlocksWritten(p), static_cast<int>(blocks.size()));
  }
};

TEST_F(FirmwareTest, KpuImageRoundTrip) {
  session.dev.SerienNr = 1200040000;  // SerLo 0x28, SerHi 0x20
  session.upd.KpuGapCount = 1;
  // The gap runs from 100 to 120 inclusive, so blocks 100, 110 and 120 are never written even
  // though the file holds them.
  session.upd.KpuGapTab[1] = {100, 120};
  WriteKpuImage(Shape(Processor::Kpu, {0, 1, 65, 66, 67, 99, 100, 110, 120, 121}, {500, 501, 502}, 1023));

  ASSERT_EQ(Run(KpuUpdate), 0);
  EXPECT_THAT(device.violations(), ElementsAre());

  for (int n : {0, 1, 66, 99, 121}) EXPECT_EQ(device.Block(Processor::Kpu, n), Pattern(n)) << n;
  PlainBlock b65 = Pattern(65);
  // Block 65 gets SerLo and SerHi at column 0, rows 7 and 8, which are plain indices 6 and 7.
  b65[0 * 16 + 7 - 1] = 0x28;
  b65[0 * 16 + 8 - 1] = 0x20;
  EXPECT_EQ(device.Block(Processor::Kpu, 65), b65);
  PlainBlock b67 = Pattern(67);
  // Block 67 gets them alternately in column 7, rows 5 to 12: SerLo on odd rows and SerHi on even
  // rows.
  for (int row = 5; row <= 12; ++row) b67[7 * 16 + row - 1] = (row % 2 == 1) ? 0x28 : 0x20;
  EXPECT_EQ(device.Block(Processor::Kpu, 67), b67);
  for (int n : {100, 110, 120}) EXPECT_FALSE(device.BlockWritten(Processor::Kpu, n)) << n;
  for (int n : {500, 501, 502}) EXPECT_EQ(device.Block(Processor::Kpu, n), Erased()) << n;
  EXPECT_EQ(device.Block(Processor::Kpu, 1023), Pattern(1024));

  // File order, gaps left out, the final block last; the erased block is
  // loaded once for all fill blocks.
  EXPECT_THAT(WrittenInOrder(Kind::KpuWriteBlock), ElementsAre(0, 1, 65, 66, 67, 99, 121, 500, 501, 502, 1023));
  // This counts 16 data messages for each loaded block: the 7 data blocks sent, one erased block
  // and the final block.
  EXPECT_EQ(device.CountOf(Kind::KpuData), 16 * (7 + 1 + 1));
  EXPECT_EQ(session.dev.BlockNr, 1023);

  // 13 records: the data percentages at row 50, the fill ones at row 70.
  EXPECT_THAT(view.progress, ElementsAre(0, 7, 15, 23, 30, 38, 46, 53, 61, 69, 76, 84, 92, 100));
  // The total is 13: ten data records, the gapped ones included, plus three fill records. Record k
  // shows k*100/13 rounded down, so 1 gives 7 and 12 gives 92. The final block adds no step.
  EXPECT_THAT(DisplayLines(),
              ElementsAre("clear", "10,50:KPU Update : ", "25,50: 0%", "25,50: 7%", "25,50: 15%", "25,50: 23%",
                          "25,50: 30%", "25,50: 38%", "25,50: 46%", "25,50: 53%", "25,50: 61%", "25,50: 69%",
                          "25,50: 76%", "25,70: 84%", "25,70: 92%", "25,70: 100%", "clear",
                          "10,50:  *** F E R T I G **"));
}

TEST_F(FirmwareTest, SerialBlocksInAGapAreNotSent) {
  session.dev.SerienNr = 1200040000;
  session.upd.KpuGapCount = 2;
  session.upd.KpuGapTab[1] = {10, 10};
  // The second gap also covers serial blocks 65 and 67. Inside a gap they are skipped like any
  // other block, and the one-block gap {10, 10} drops block 10.
  session.upd.KpuGapTab[2] = {64, 67};
  WriteKpuImage(Shape(Processor::Kpu, {10, 11, 63, 64, 65, 67, 68}, {}, 900));
  ASSERT_EQ(Run(KpuUpdate), 0);
  EXPECT_THAT(WrittenInOrder(Kind::KpuWriteBlock), ElementsAre(11, 63, 68, 900));
}

TEST_F(FirmwareTest, PercentagesRoundDown) {
  // Total 100: 29 data records show 28, and 29 never reaches the device.
  sim::ImageShape image = Shape(Processor::Kpu, {}, {}, 1000);
  for (int n = 0; n < 29; ++n) image.data.push_back({n, Pattern(n)});
  for (int n = 0; n < 71; ++n) image.fill.push_back(200 + n);
  WriteKpuImage(image);
  ASSERT_EQ(Run(KpuUpdate), 0);
  // The list holds the starting 0 plus one entry per record: progress[1..29] are the data records
  // and [30..100] the fill records.
  ASSERT_EQ(view.progress.size(), 101u);
  // Both progress[28] and progress[29] read 28, so the 29th data record adds no new percent and no
  // display line.
  EXPECT_EQ(view.progress[29], 28);
  EXPECT_EQ(view.progress[28], 28);
  EXPECT_EQ(view.progress[30], 30);
  EXPECT_EQ(view.progress[100], 100);
  const auto lines = DisplayLines();
  EXPECT_THAT(lines, ::testing::Contains("25,50: 28%"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains("25,50: 29%")));
  EXPECT_THAT(lines, ::testing::Contains("25,70: 30%"));  // the first fill record
  // The loads are 29 data blocks, the erased block once and the final block. The writes add the 71
  // fill blocks.
  EXPECT_EQ(device.CountOf(Kind::KpuData), 16 * (29 + 1 + 1));
  EXPECT_EQ(device.CountOf(Kind::KpuWriteBlock), 29 + 71 + 1);
}

// Three blocks to a percent: the window follows every block, the device's
// display only each new whole percent, since every text there costs two
// messages on the wire.
TEST_F(FirmwareTest, DisplayGetsEachWholePercentOnceHoweverManyBlocks) {
  sim::ImageShape image = Shape(Processor::Kpu, {}, {}, 1000);
  for (int n = 0; n < 240; ++n) image.data.push_back({n, Pattern(n)});
  for (int n = 0; n < 60; ++n) image.fill.push_back(300 + n);
  WriteKpuImage(image);
  ASSERT_EQ(Run(KpuUpdate), 0);
  EXPECT_EQ(view.progress.size(), 301u);
  std::vector<int> shown;
  for (const std::string& line : DisplayLines())
    if (line.rfind("25,", 0) == 0) shown.push_back(std::stoi(line.substr(line.find(':') + 1)));
  std::vector<int> each(101);
  for (int p = 0; p <= 100; ++p) each[static_cast<size_t>(p)] = p;
  // Each percent from 0 to 100 is shown once and in order, even though three records share each
  // percent.
  EXPECT_EQ(shown, each);
  // Title and closing text three messages each, a position and a text per percent.
  EXPECT_EQ(device.CountOf(Kind::KpuDisplay), 3 + 2 * 101 + 3);
}

TEST_F(FirmwareTest, RecordStreamShapes) {
  struct Case {
    const char* name;
    std::vector<int> data, fill;
    std::vector<int> writes;
    int dataMessages;
  };
  // The erased block is loaded even when there are no fill records. "no fill records" loads blocks
  // 1 and 2, the erased block and the final block, giving 16 * 4.
  const Case cases[] = {
      {"no data records", {}, {5, 6}, {5, 6, 9}, 16 * 2},
      {"no fill records", {1, 2}, {}, {1, 2, 9}, 16 * 4},
      {"final record only", {}, {}, {9}, 16 * 2},
  };
  for (const auto& c : cases) {
    FreshDevice();
    WriteKpuImage(Shape(Processor::Kpu, c.data, c.fill, 9));
    EXPECT_EQ(Run(KpuUpdate), 0) << c.name;
    EXPECT_EQ(WrittenInOrder(Kind::KpuWriteBlock), c.writes) << c.name;
    EXPECT_EQ(device.CountOf(Kind::KpuData), c.dataMessages) << c.name;
    EXPECT_EQ(device.Block(Processor::Kpu, 9), Pattern(10)) << c.name;
    EXPECT_EQ(DisplayLines().back(), "10,50:  *** F E R T I G **") << c.name;
  }
}

TEST_F(FirmwareTest, FinalBlockNumberIsTakenAsItStands) {
  WriteKpuImage(Shape(Processor::Kpu, {1}, {2}, 2000));
  // The return value is ignored here; only the write order is checked, with block 2000 sent
  // unchanged.
  Run(KpuUpdate);  // the simulated flash ends at 1023 and refuses it
  EXPECT_THAT(WrittenInOrder(Kind::KpuWriteBlock), ElementsAre(1, 2, 2000));
}

TEST_F(FirmwareTest, SpuImageRoundTrip) {
  ASSERT_EQ(Run(EnterBootLoader), 0);
  session.upd.SpuCount = 2;
  session.upd.SpuTab[1] = {"", "0", "499", "\\spu_a.bin"};
  session.upd.SpuTab[2] = {"", "500", "999", "\\spu_b.bin"};
  session.upd.KpuGapCount = 1;  // the KPU's, nothing to the SPU
  session.upd.KpuGapTab[1] = {60, 70};
  session.dev.SerienNr = 1200040000;
  dir.Write("spu_a.bin", sim::MakeImage(Shape(Processor::Spu, {1}, {}, 3)));
  dir.Write("spu_b.bin", sim::MakeImage(Shape(Processor::Spu, {65, 67, 100}, {200}, 1000)));

  // The last argument selects row 2 of SpuTab, so only spu_b.bin is sent and the blocks of
  // spu_a.bin never appear.
  ASSERT_EQ(Run([](Session& s, int16_t& e) { SpuUpdate(s, e, 2); }), 0);
  EXPECT_THAT(device.violations(), ElementsAre());
  // Blocks 65 and 67 come back unpatched, and they lie inside the KPU gap 60..70 yet are still
  // written. Neither the serial bytes nor the KPU gaps apply to the SPU.
  for (int n : {65, 67, 100}) EXPECT_EQ(device.Block(Processor::Spu, n), Pattern(n)) << n;
  EXPECT_EQ(device.Block(Processor::Spu, 200), Erased());
  EXPECT_EQ(device.Block(Processor::Spu, 1000), Pattern(1001));
  EXPECT_THAT(WrittenInOrder(Kind::SpuWriteBlock), ElementsAre(65, 67, 100, 200, 1000));
  EXPECT_EQ(device.CountOf(Kind::SpuData), 16 * (3 + 1 + 1));
  EXPECT_EQ(device.BlocksWritten(Processor::Kpu), 0);

  // Total 4.
  EXPECT_THAT(view.progress, ElementsAre(0, 25, 50, 75, 100));
  // The total is 4, made of three data records and one fill record. That gives steps of 25%, with
  // the fill record's 100% at row 70.
  EXPECT_THAT(DisplayLines(), ElementsAre("clear", "10,50:SPU Update : ", "25,50: 0%", "25,50: 25%", "25,50: 50%",
                                          "25,50: 75%", "25,70: 100%", "clear", "10,50:  *** F E R T I G **"));
}

TEST_F(FirmwareTest, SpuHeaderIsNotTheKpus) {
  ASSERT_EQ(Run(EnterBootLoader), 0);
  session.upd.SpuTab[1] = {"", "0", "999", "\\spu.bin"};
  dir.Write("spu.bin", sim::MakeImage(Shape(Processor::Kpu, {1}, {}, 3)));
  // An image made for the KPU is rejected before any SPU data goes out.
  EXPECT_EQ(Run([](Session& s, int16_t& e) { SpuUpdate(s, e, 1); }), 7020);
  EXPECT_EQ(Run([](Session& s, int16_t& e) { SpuUpdate(s, e, 0); }), 7020);  // no such row
  EXPECT_EQ(device.CountOf(Kind::SpuData), 0);
}

// Base image: data 10, 11, 12 at 256, 514, 772; end mark at 1030; fill
// 20, 21 at 1032, 1034; end mark at 1036; final 30 at 1038, its data at
// 1040..1295.
TEST_F(FirmwareTest, BadImageFiles) {
  // After a 256-byte header, each data record takes 258 bytes: a 2-byte block number, then 256
  // data bytes. End marks and fill records take 2 bytes each.
  const std::string base = sim::MakeImage(Shape(Processor::Kpu, {10, 11, 12}, {20, 21}, 30));
  ASSERT_EQ(base.size(), 1296u);
  // cut(n) keeps the first n bytes and patch(at, v) changes one byte. Both return an optional, so
  // they sit in the table beside nullopt.
  auto cut = [&base](size_t n) { return std::optional<std::string>(base.substr(0, n)); };
  auto patch = [&base](size_t at, uint8_t v) {
    std::string s = base;
    s[at] = static_cast<char>(v);
    return std::optional<std::string>(s);
  };
  std::string threeBlanks = base;
  // Removing byte 18 shifts every later byte of the file back by one, starting inside the header
  // text.
  threeBlanks.erase(18, 1);

  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    int16_t expected;
    std::vector<int> writes;
    int dataMessages;
  };
  const std::vector<int> data = {10, 11, 12};
  const std::vector<int> dataFill = {10, 11, 12, 20, 21};
  // Each cut ends inside a field. For example, cut(515) keeps one byte of block 11's number at
  // 514. Header faults give 7020 with nothing sent, while later cuts give 7030 after the blocks
  // read so far have been written. "fill record cut" still counts 16 * 4, because the erased block
  // is loaded right after the first end mark.
  const Case cases[] = {
      {"whole file", base, 0, {10, 11, 12, 20, 21, 30}, 16 * 5},
      {"no file", std::nullopt, 7020, {}, 0},
      {"three blanks in the header", threeBlanks, 7020, {}, 0},
      {"shorter than the header text", cut(45), 7020, {}, 0},
      {"ends inside the header", cut(200), 7020, {}, 0},
      {"data count negative", patch(60, 0x80), 7020, {}, 0},
      {"fill count negative", patch(62, 0x80), 7020, {}, 0},
      {"block number cut", cut(515), 7030, {10}, 16},
      {"block data cut", cut(616), 7030, {10}, 16},
      {"first end mark cut", cut(1031), 7030, data, 16 * 3},
      {"fill record cut", cut(1033), 7030, data, 16 * 4},
      {"second end mark cut", cut(1037), 7030, dataFill, 16 * 4},
      {"final block number cut", cut(1039), 7030, dataFill, 16 * 4},
      {"final block data cut", cut(1295), 7030, dataFill, 16 * 4},
      {"surplus data record", patch(61, 2), 7030, data, 16 * 3},
      {"surplus fill record", patch(63, 1), 7030, dataFill, 16 * 4},
  };
  // The open files are counted once, so every failing case must leave the image file closed.
  const int filesBefore = OpenFiles();
#ifdef __linux__
  ASSERT_GT(filesBefore, 0);  // else the open-file checks below pass by default
#endif
  for (const auto& c : cases) {
    FreshDevice();
    // This removes the previous case's image, so that "no file" really finds none.
    std::filesystem::remove(dir.path() / "kpu120.bin");
    if (c.file) dir.Write("kpu120.bin", *c.file);
    EXPECT_EQ(Run(KpuUpdate), c.expected) << c.name;
    EXPECT_EQ(WrittenInOrder(Kind::KpuWriteBlock), c.writes) << c.name;
    EXPECT_EQ(device.CountOf(Kind::KpuData), c.dataMessages) << c.name;
    EXPECT_EQ(OpenFiles(), filesBefore) << c.name;
  }
}

TEST_F(FirmwareTest, KpuCommandFailuresKeepWhatWasWritten) {
  // Display commands: 1-3 title, 4-5 " 0%", 6-7 after block 10, 8-9 after
  // 11, 10-11 after 12, 12-13 after fill 20, 14-15 after 21, 16-18 the end.
  struct Case {
    const char* name;
    Kind kind;
    sim::FaultAction action;
    // nth counts messages of that kind, starting from 1. KpuData comes 16 to a block, so message
    // 17 is the first of block 11, 49 the first of the erased block and 65 the first of the final
    // block.
    int nth;
    int16_t expected;
    std::vector<int> stored;  // blocks the KPU holds afterwards
  };
  using A = sim::FaultAction;
  // A silent device gives 102 on data and writes. A refusal gives 1106 on data and 2000 on writes,
  // and display faults give 10102. A refused prepare still returns 0, and faults in the closing
  // texts come after all six blocks are stored.
  const Case cases[] = {
      {"enter silent", Kind::KpuEnter1, A::NoAnswer, 1, 3102, {}},
      {"prepare refused", Kind::KpuPrepare, A::Refuse, 1, 0, {10, 11, 12, 20, 21, 30}},
      {"title silent", Kind::KpuDisplay, A::NoAnswer, 1, 10102, {}},
      {"data refused", Kind::KpuData, A::Refuse, 1, 1106, {}},
      {"data of block 11 silent", Kind::KpuData, A::NoAnswer, 17, 102, {10}},
      {"write of block 11 refused", Kind::KpuWriteBlock, A::Refuse, 2, 2000, {10}},
      {"fill load refused", Kind::KpuData, A::Refuse, 49, 1106, {10, 11, 12}},
      {"fill write silent", Kind::KpuWriteBlock, A::NoAnswer, 4, 102, {10, 11, 12}},
      {"final load silent", Kind::KpuData, A::NoAnswer, 65, 102, {10, 11, 12, 20, 21}},
      {"final write refused", Kind::KpuWriteBlock, A::Refuse, 6, 2000, {10, 11, 12, 20, 21}},
      {"data percentage silent", Kind::KpuDisplay, A::NoAnswer, 6, 10102, {10}},
      {"fill percentage silent", Kind::KpuDisplay, A::NoAnswer, 13, 10102, {10, 11, 12, 20}},
      {"closing clear silent", Kind::KpuDisplay, A::NoAnswer, 16, 10102, {10, 11, 12, 20, 21, 30}},
      {"closing text silent", Kind::KpuDisplay, A::NoAnswer, 18, 10102, {10, 11, 12, 20, 21, 30}},
  };
  WriteKpuImage(Shape(Processor::Kpu, {10, 11, 12}, {20, 21}, 30));
  const int filesBefore = OpenFiles();
  for (const auto& c : cases) {
    FreshDevice();
    Fault(c.kind, c.action, c.nth);
    EXPECT_EQ(Run(KpuUpdate), c.expected) << c.name;
    WaitSeconds(vlink, 3);
    ExpectWritten(Processor::Kpu, c.stored);
    EXPECT_EQ(OpenFiles(), filesBefore) << c.name;
  }
}

TEST_F(FirmwareTest, SpuCommandFailuresKeepWhatWasWritten) {
  struct Case {
    const char* name;
    Kind kind;
    sim::FaultAction action;
    int nth;
    int16_t expected;
    std::vector<int> stored;  // blocks the SPU holds afterwards
  };
  using A = sim::FaultAction;
  // The SPU update also shows its progress through KpuDisplay. The 8th such message is the percent
  // after block 11, so blocks 10 and 11 are stored. A refused SPU write gives 2106, not the KPU's
  // 2000, and a silent prepare still returns 0.
  const Case cases[] = {
      {"prepare silent", Kind::SpuPrepare, A::NoAnswer, 1, 0, {10, 11, 20, 30}},
      {"data refused", Kind::SpuData, A::Refuse, 17, 1106, {10}},
      {"data silent", Kind::SpuData, A::NoAnswer, 1, 102, {}},
      {"write refused", Kind::SpuWriteBlock, A::Refuse, 2, 2106, {10}},
      {"fill write silent", Kind::SpuWriteBlock, A::NoAnswer, 3, 102, {10, 11}},
      {"final write refused", Kind::SpuWriteBlock, A::Refuse, 4, 2106, {10, 11, 20}},
      {"percentage silent", Kind::KpuDisplay, A::NoAnswer, 8, 10102, {10, 11}},
  };
  session.upd.SpuTab[1] = {"", "0", "999", "\\spu.bin"};
  dir.Write("spu.bin", sim::MakeImage(Shape(Processor::Spu, {10, 11}, {20}, 30)));
  for (const auto& c : cases) {
    FreshDevice();
    // Each case needs a fresh device that has entered the boot loader before SpuUpdate runs.
    ASSERT_EQ(Run(EnterBootLoader), 0);
    Fault(c.kind, c.action, c.nth);
    EXPECT_EQ(Run([](Session& s, int16_t& e) { SpuUpdate(s, e, 1); }), c.expected) << c.name;
    WaitSeconds(vlink, 3);
    ExpectWritten(Processor::Spu, c.stored);
  }
}

}  // namespace
}  // namespace ve2
