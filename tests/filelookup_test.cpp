#include "platform/filelookup.h"

#include <gtest/gtest.h>

#include "platform/programfolder.h"
#include "tempdir.h"

namespace ve2 {
namespace {

TEST(ResolveImagePath, NameIsAppendedAsItStands) {
  test::TempDir dir;
  dir.Write("kpu120.bin", "x");
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\kpu120.bin"), dir.path() / "kpu120.bin");
  // Without its own separator the name runs into the folder name.
  EXPECT_EQ(ResolveImagePath(dir.path(), "kpu120.bin").string(), dir.path().string() + "kpu120.bin");
}

TEST(ResolveImagePath, BackslashSeparatesFolders) {
  test::TempDir dir;
  dir.Write("img/spu/a.bin", "x");
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\img\\spu\\a.bin"), dir.path() / "img/spu/a.bin");
}

TEST(ResolveImagePath, FallsBackToAMatchIgnoringCase) {
  test::TempDir dir;
  dir.Write("Images/KPU120.BIN", "x");
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\images\\kpu120.bin"), dir.path() / "Images/KPU120.BIN");
}

TEST(ResolveImagePath, ExactNameWinsOverOthersDifferingInCase) {
  test::TempDir dir;
  dir.Write("a.bin", "x");
  dir.Write("A.BIN", "y");
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\A.BIN"), dir.path() / "A.BIN");
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\a.Bin"), dir.path() / "A.BIN");  // first by name
}

TEST(ResolveImagePath, MissingFileGivesThePathAsWritten) {
  test::TempDir dir;
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\none\\x.bin"), dir.path() / "none/x.bin");
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
  std::filesystem::path folder = ProgramFolder();
  EXPECT_TRUE(std::filesystem::exists(folder / "ve2tests"));
}

}  // namespace
}  // namespace ve2
