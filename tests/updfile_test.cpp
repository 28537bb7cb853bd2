/*
 * Tests ReadUpdFile, which reads an update index file of comma-separated lines into the
 * UpdateTables fields, and the SplitFields and NextField helpers beneath it. The fixture writes
 * the test's bytes to a temporary file, calls ReadUpdFile with its UTF-8 path and returns the
 * error code. One UpdateTables object serves every Parse call within a test, so a test can check
 * what a later read leaves of an earlier one. The repeating tables are filled from row 1, and row
 * 0 stays unused.
 */
#include "updatefile/updfile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "tempdir.h"

namespace ve2 {
namespace {

class UpdFileTest : public ::testing::Test {
 protected:
  // Parses text (lines joined with CR LF) and returns the result code.
  int16_t Parse(const std::string& bytes) {
    // Each call writes to the same file name, so each Parse replaces the file that the previous
    // call wrote.
    std::string path = Utf8FromPath(dir.Write("test.zru", bytes));
    int16_t err = 0;
    ReadUpdFile(tables, path, err);
    return err;
  }
  static std::string Lines(std::initializer_list<std::string> lines) {
    std::string s;
    // Every line gets CR LF, the last one included, so the file always ends with a line end.
    for (const auto& l : lines) s += l + "\r\n";
    return s;
  }
  static std::string Repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += line + "\r\n";
    return s;
  }

  test::TempDir dir;
  UpdateTables tables;
};

TEST_F(UpdFileTest, ExampleFileFillsEveryTable) {
  // The KPUGAP values are hexadecimal: &H40 is 64 and &H43 is 67, as checked below.
  ASSERT_EQ(Parse(Lines({"DAT,01.06.2015", "VER,1.20", "KPU,\\kpu120.bin", "SPU,0,499,\\spu_a.bin",
                         "SPU,500,999,\\spu_b.bin", "FLH,\\data1.bin,1,64", "KPUGAP,&H40,&H43", "SO,100,3"})),
            0);
  EXPECT_EQ(tables.UpdDatum, "01.06.2015");
  EXPECT_EQ(tables.UpdVersion, "1.20");
  EXPECT_EQ(tables.KpuFile, "\\kpu120.bin");
  ASSERT_EQ(tables.SpuCount, 2);
  EXPECT_EQ(tables.SpuTab[1][1], "0");
  EXPECT_EQ(tables.SpuTab[1][2], "499");
  EXPECT_EQ(tables.SpuTab[2][3], "\\spu_b.bin");
  // Row 0 is never filled, so the first SPU line lands in row 1.
  EXPECT_TRUE(tables.SpuTab[0][1].empty());
  ASSERT_EQ(tables.FlhCount, 1);
  EXPECT_EQ(tables.FlhTab[1].Name, "\\data1.bin");
  EXPECT_EQ(tables.FlhTab[1].FirstPage, 1);
  EXPECT_EQ(tables.FlhTab[1].PageCount, 64);
  ASSERT_EQ(tables.KpuGapCount, 1);
  EXPECT_EQ(tables.KpuGapTab[1][0], 64);
  EXPECT_EQ(tables.KpuGapTab[1][1], 67);
  ASSERT_EQ(tables.SoCount, 1);
  EXPECT_EQ(tables.SoTab[1][1], "100");
  EXPECT_EQ(tables.SoTab[1][2], "3");
}

TEST_F(UpdFileTest, NoRecognisedLineGivesEmptyTables) {
  // Keywords match only in upper case and only at the start of the line, so "dat" and " VER" are
  // skipped like the unknown XYZ.
  ASSERT_EQ(Parse(Lines({"dat,01.01.2020", " VER,2", "", "REM anything, at all", "XYZ,1,2,3"})), 0);
  EXPECT_TRUE(tables.UpdDatum.empty());
  EXPECT_TRUE(tables.UpdVersion.empty());
  EXPECT_TRUE(tables.KpuFile.empty());
  EXPECT_EQ(tables.SpuCount + tables.FlhCount + tables.KpuGapCount + tables.SoCount, 0);
  for (const auto& row : tables.KpuGapTab) {
    EXPECT_EQ(row[0], -1);
    EXPECT_EQ(row[1], -1);
  }
}

TEST_F(UpdFileTest, LastSingleLineWinsAndFieldsStayAsTheyStand) {
  // Fields keep their spaces, and fields beyond the ones a keyword uses are ignored.
  ASSERT_EQ(Parse(Lines({"KPU,\\a.bin", "KPU, \\b.bin ", "VER,1.0,extra"})), 0);
  EXPECT_EQ(tables.KpuFile, " \\b.bin ");
  EXPECT_EQ(tables.UpdVersion, "1.0");
}

TEST_F(UpdFileTest, LineEnds) {
  // CR alone ends a line, LF alone stays in it, the last line may be open.
  ASSERT_EQ(Parse("DAT,one\rVER,two\nthree\r\nKPU,\\k.bin"), 0);
  EXPECT_EQ(tables.UpdDatum, "one");
  EXPECT_EQ(tables.UpdVersion, "two\nthree");
  EXPECT_EQ(tables.KpuFile, "\\k.bin");
}

TEST_F(UpdFileTest, TextIsDecodedFromWindows1252) {
  // In Windows-1252, 0xE4 is ä (UTF-8 C3 A4) and 0x80 is the euro sign (UTF-8 E2 82 AC).
  ASSERT_EQ(Parse("DAT,M\xE4rz 2015\r\nVER,\x80 1.0\r\n"), 0);
  EXPECT_EQ(tables.UpdDatum, "M\xC3\xA4rz 2015");
  EXPECT_EQ(tables.UpdVersion, "\xE2\x82\xAC 1.0");
}

struct LimitCase {
  const char* line;
  int allowed;
};

TEST_F(UpdFileTest, RepeatingLinesFailOneBeyondTheirLimit) {
  const LimitCase cases[] = {
      {"SPU,1,2,\\s.bin", 10},
      {"KPUGAP,1,2", 10},
      {"FLH,\\f.bin,1,2", 20},
      {"SO,1,2", 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(Repeat(c.line, c.allowed)), 0) << c.line;
    // The tables persist, so after the failing 51-line SO file the check below sees the 50 rows
    // read before the failure.
    EXPECT_EQ(Parse(Repeat(c.line, c.allowed + 1)), kErrUpdFile) << c.line;
  }
  // The rows before the failing line stay, with a count that matches them.
  EXPECT_EQ(tables.SoCount, 50);
}

TEST_F(UpdFileTest, ElevenFieldsAreTheLimit) {
  // The keyword plus ten values passes and an eleventh value fails; XYZ fails too, so the field
  // limit applies even to unknown keywords.
  EXPECT_EQ(Parse("SO,1,2,3,4,5,6,7,8,9,10\r\n"), 0);
  EXPECT_EQ(Parse("SO,1,2,3,4,5,6,7,8,9,10,11\r\n"), kErrUpdFile);
  EXPECT_EQ(Parse("XYZ,,,,,,,,,,,\r\n"), kErrUpdFile);
}

TEST_F(UpdFileTest, FlhFieldsAreStrictIntegers) {
  // &H10 gives 16, and 2.5 is accepted and stored as 2.
  EXPECT_EQ(Parse("FLH,\\f.bin,&H10,2.5\r\n"), 0);
  EXPECT_EQ(tables.FlhTab[1].FirstPage, 16);
  EXPECT_EQ(tables.FlhTab[1].PageCount, 2);
  // Letters, empty fields, 40000 and exponents without digits each make the whole read fail.
  for (const char* bad : {"FLH,\\f.bin,A,1", "FLH,\\f.bin,1,", "FLH,\\f.bin,1,40000", "FLH,\\f.bin,,1",
                          "FLH,\\f.bin,12E,1", "FLH,\\f.bin,1,3E+"}) {
    EXPECT_EQ(Parse(std::string(bad) + "\r\n"), kErrUpdFile) << bad;
  }
}

TEST_F(UpdFileTest, SoFieldsAreStoredAsTheTextOfTheirNumber) {
  // SO text is converted leniently and stored as text: &H1A is 26, abc is 0, 7x is 7, " 1 2 " is
  // 12 and -1.50 is -1.5.
  ASSERT_EQ(Parse(Lines({"SO,&H1A,3.0", "SO,abc,5", "SO,7x,", "SO, 1 2 ,-1.50"})), 0);
  ASSERT_EQ(tables.SoCount, 4);
  EXPECT_EQ(tables.SoTab[1][1], "26");
  EXPECT_EQ(tables.SoTab[1][2], "3");
  EXPECT_EQ(tables.SoTab[2][1], "0");
  EXPECT_EQ(tables.SoTab[2][2], "5");
  EXPECT_EQ(tables.SoTab[3][1], "7");
  EXPECT_EQ(tables.SoTab[3][2], "0");
  EXPECT_EQ(tables.SoTab[4][1], "12");
  EXPECT_EQ(tables.SoTab[4][2], "-1.5");
}

TEST_F(UpdFileTest, ShortLineGetsEmptyFieldsNotThoseOfTheLineBefore) {
  // The short lines must not inherit values from the longer line before them.
  ASSERT_EQ(Parse(Lines({"SPU,100,200,\\a.bin", "SPU,300", "KPUGAP,5,6", "KPUGAP,7"})), 0);
  EXPECT_EQ(tables.SpuTab[2][1], "300");
  EXPECT_EQ(tables.SpuTab[2][2], "");
  EXPECT_EQ(tables.SpuTab[2][3], "");
  EXPECT_EQ(tables.KpuGapTab[2][0], 7);
  EXPECT_EQ(tables.KpuGapTab[2][1], 0);
}

TEST_F(UpdFileTest, TrailingCommaGivesAnEmptyLastField) {
  ASSERT_EQ(Parse(Lines({"SO,5,", "DAT,"})), 0);
  EXPECT_EQ(tables.SoTab[1][1], "5");
  EXPECT_EQ(tables.SoTab[1][2], "0");
  EXPECT_EQ(tables.UpdDatum, "");
}

TEST_F(UpdFileTest, KpuGapRowZeroKeepsItsMarks) {
  // Row 0 and the rows past the count keep their -1 marks.
  ASSERT_EQ(Parse("KPUGAP,100,120\r\n"), 0);
  EXPECT_EQ(tables.KpuGapTab[1][0], 100);
  EXPECT_EQ(tables.KpuGapTab[1][1], 120);
  EXPECT_EQ(tables.KpuGapTab[0][0], -1);
  EXPECT_EQ(tables.KpuGapTab[0][1], -1);
  EXPECT_EQ(tables.KpuGapTab[2][0], -1);
}

TEST_F(UpdFileTest, MissingFileOrFolderFailsWithTablesReset) {
  // The tables are filled first so that the failed read below can show they were reset.
  ASSERT_EQ(Parse(Lines({"DAT,x", "FLH,\\a,1,1", "FLH,\\b,1,1", "FLH,\\c,1,1", "SPU,1,2,\\s"})), 0);
  int16_t err = 0;
  ReadUpdFile(tables, Utf8FromPath(dir.path() / "missing.zru"), err);
  EXPECT_EQ(err, kErrUpdFile);
  EXPECT_TRUE(tables.UpdDatum.empty());
  EXPECT_EQ(tables.FlhCount, 0);
  EXPECT_EQ(tables.SpuCount, 0);
  EXPECT_TRUE(tables.FlhTab[1].Name.empty());

  err = 0;
  // This path names the folder itself, not a file.
  ReadUpdFile(tables, Utf8FromPath(dir.path() / ""), err);
  EXPECT_EQ(err, kErrUpdFile);
}

// An index file of up to 1 MiB is read; beyond that it is no update file,
// and reading it whole would cost the window its start-up.
TEST_F(UpdFileTest, FileOfMoreThanOneMebibyteFailsAtOnce) {
  const std::string head = "VER,1.0\r\nREM ";
  // sized(total) gives exactly total bytes: the head, x filler, then CR LF, so 1048576 is exactly
  // 1 MiB.
  auto sized = [&head](size_t total) { return head + std::string(total - head.size() - 2, 'x') + "\r\n"; };
  EXPECT_EQ(Parse(sized(1048576)), 0);
  EXPECT_EQ(tables.UpdVersion, "1.0");
  EXPECT_EQ(Parse(sized(1048577)), kErrUpdFile);
  EXPECT_TRUE(tables.UpdVersion.empty());

  // Far larger, sparse: nothing of it is read.
  const auto big = dir.Write("big.zru", head);
  // resize_file pads the file with zeros up to 64 MiB.
  std::filesystem::resize_file(big, 64u << 20);
  int16_t err = 0;
  ReadUpdFile(tables, Utf8FromPath(big), err);
  EXPECT_EQ(err, kErrUpdFile);
  EXPECT_TRUE(tables.UpdVersion.empty());
}

TEST_F(UpdFileTest, SecondFileWithoutFlhLeavesNoneOfTheFirst) {
  ASSERT_EQ(Parse(Repeat("FLH,\\f.bin,1,2", 3)), 0);
  ASSERT_EQ(tables.FlhCount, 3);
  // FlhCount is reset by every read, not only by reads that contain FLH lines.
  ASSERT_EQ(Parse("DAT,x\r\n"), 0);
  EXPECT_EQ(tables.FlhCount, 0);
}

TEST(SplitFields, CountsAndEmptiesUnusedFields) {
  FieldBuffer f;
  // The stale text shows that SplitFields empties every field it does not fill.
  f.fill("stale");
  EXPECT_EQ(SplitFields("", f), 0);
  EXPECT_EQ(f[0], "");
  EXPECT_EQ(f[1], "");
  EXPECT_EQ(SplitFields("A,b,,c", f), 3);
  EXPECT_EQ(f[2], "");
  EXPECT_EQ(f[3], "c");
  // The returned count is the index of the last field, so "," gives an empty f[0] and f[1] and a
  // count of 1.
  EXPECT_EQ(SplitFields(",", f), 1);
  EXPECT_EQ(SplitFields("K,1,2,3,4,5,6,7,8,9,10", f), 10);
  EXPECT_EQ(f[10], "10");
  // One field too many gives 11, the mark of a line that fails the parse.
  EXPECT_EQ(SplitFields("K,1,2,3,4,5,6,7,8,9,10,11", f), 11);
}

TEST(NextField, TakesTextUpToTheFirstComma) {
  std::string rest = "a,b";
  EXPECT_EQ(NextField(rest), "a");
  EXPECT_EQ(rest, "b");
  EXPECT_EQ(NextField(rest), "b");
  EXPECT_EQ(rest, "");
  // A trailing comma is consumed together with its field, so nothing is left in rest.
  rest = "x,";
  EXPECT_EQ(NextField(rest), "x");
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace ve2
