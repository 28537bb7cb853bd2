#include "app/newestfile.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "tempdir.h"

namespace ve2 {
namespace {

class NewestFileTest : public ::testing::Test {
 protected:
  std::string Pick(std::initializer_list<const char*> names) {
    for (const char* n : names) dir.Write(n, "DAT,x\r\n");
    return FindNewestUpdateFile(dir.path());
  }
  std::string In(const char* name) { return Utf8FromPath(dir.path() / PathFromUtf8(name)); }
  test::TempDir dir;
};

TEST_F(NewestFileTest, GreatestNumberInCharactersFiveToEightWins) {
  EXPECT_EQ(Pick({"VE2_0110.ZRU", "VE2_0104.ZRU"}), In("VE2_0110.ZRU"));
}

TEST_F(NewestFileTest, ExtensionMatchesWithoutRegardToCase) {
  EXPECT_EQ(Pick({"VE2_0104.zru", "VE2_0200.txt", "VE2_0300.ZRU.bak"}), In("VE2_0104.zru"));
}

TEST_F(NewestFileTest, TieGoesToTheFirstByNameIgnoringCase) {
  EXPECT_EQ(Pick({"b__0100.ZRU", "A__0100.ZRU", "c__100.ZRU"}), In("A__0100.ZRU"));
}

TEST_F(NewestFileTest, NameReadingZeroOrLessIsNeverTaken) {
  std::string trailing = Utf8FromPath(dir.path() / "");
  EXPECT_EQ(Pick({"UPDATE.ZRU", "abcd-001.ZRU", "VE2.ZRU"}), trailing);
  EXPECT_EQ(trailing.back(), std::filesystem::path::preferred_separator);
}

TEST_F(NewestFileTest, NoMatchGivesEmptyPath) {
  EXPECT_EQ(Pick({"VE2_0110.TXT"}), "");
  EXPECT_EQ(FindNewestUpdateFile(dir.path() / "missing"), "");
}

TEST_F(NewestFileTest, FoldersAreNotFiles) {
  std::filesystem::create_directory(dir.path() / "VE2_9999.ZRU");
  EXPECT_EQ(Pick({"VE2_0001.ZRU"}), In("VE2_0001.ZRU"));
}

TEST_F(NewestFileTest, CharactersCountNotBytes) {
  // "ä" is two bytes; counting bytes would read "_012" instead of "0120".
  EXPECT_EQ(Pick({"\xC3\xA4" "AB0120.ZRU", "XYZ_0119.ZRU"}), In("\xC3\xA4" "AB0120.ZRU"));
}

// A file given on the command line is taken where it was given; only a
// bare name may come from the program folder. sub/X.ZRU that is missing
// beside the caller is never taken from the folder's sub/X.ZRU, which could
// update from another package.
TEST(GivenUpdateFile, APathWithAFolderIsTakenOnlyWhereItWasGiven) {
  test::TempDir folder, cwd;
  folder.Write("sub/X.ZRU", "DAT,x\r\n");
  folder.Write("Y.ZRU", "DAT,y\r\n");
  // As paths: Windows writes the separators as it likes.
  auto given = [&](const char* file) { return PathFromUtf8(GivenUpdateFile(folder.path(), file, cwd.path())).lexically_normal(); };
  EXPECT_EQ(given("sub/X.ZRU"), (cwd.path() / "sub" / "X.ZRU").lexically_normal());
  EXPECT_EQ(given("Y.ZRU"), (folder.path() / "Y.ZRU").lexically_normal());
  cwd.Write("sub/X.ZRU", "DAT,z\r\n");
  EXPECT_EQ(given("sub/X.ZRU"), (cwd.path() / "sub" / "X.ZRU").lexically_normal());
}

}  // namespace
}  // namespace ve2
