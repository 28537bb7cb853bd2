#include "platform/filelookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/programfolder.h"
#include "tempdir.h"

namespace ve2 {
namespace {

TEST(ResolveImagePath, NameIsAppendedAsItStands) {
  test::TempDir dir;
  dir.Write("kpu120.bin", "x");
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\kpu120.bin"), dir.path() / "kpu120.bin");
  // Without its own separator the name runs into the folder name.
  EXPECT_EQ(Utf8FromPath(ResolveImagePath(dir.path(), "kpu120.bin")), Utf8FromPath(dir.path()) + "kpu120.bin");
}

TEST(ResolveImagePath, BackslashSeparatesFolders) {
  test::TempDir dir;
  dir.Write("img/spu/a.bin", "x");
  EXPECT_EQ(ResolveImagePath(dir.path(), "\\img\\spu\\a.bin"), dir.path() / "img/spu/a.bin");
}

// Where the file system ignores case, the name as written already names the
// file: compare the files, not the texts.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

TEST(ResolveImagePath, FallsBackToAMatchIgnoringCase) {
  test::TempDir dir;
  dir.Write("Images/KPU120.BIN", "x");
  EXPECT_TRUE(SameFile(ResolveImagePath(dir.path(), "\\images\\kpu120.bin"), dir.path() / "Images/KPU120.BIN"));
  dir.Write("\xC3\x9C" "bungen/\xC3\x84nderung.bin", "x");  // Übungen/Änderung.bin
  EXPECT_TRUE(SameFile(ResolveImagePath(dir.path(), "\\\xC3\x9C" "bungen\\\xC3\x84nderung.BIN"),
                       dir.path() / PathFromUtf8("\xC3\x9C" "bungen/\xC3\x84nderung.bin")));
}

TEST(ResolveImagePath, ExactNameWinsOverOthersDifferingInCase) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in case are one file here";
#endif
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

// The update file lies in a package folder elsewhere; the program folder
// may hold files of the same names (an older package).
TEST(ResolvePackageFile, BesideTheUpdateFileFirstThenTheProgramFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> package, program;  // files present in each folder
    const char* name;
    const char* expected;  // "package/..." or "program/..."
  };
  const Case cases[] = {
      {"in both: the package's", {"kpu.bin"}, {"kpu.bin"}, "\\kpu.bin", "package/kpu.bin"},
      {"only beside the program", {}, {"kpu.bin"}, "\\kpu.bin", "program/kpu.bin"},
      {"only in the package", {"kpu.bin"}, {}, "\\kpu.bin", "package/kpu.bin"},
      {"package's, differing in case", {"img/KPU.BIN"}, {"img/kpu.bin"}, "\\img\\kpu.bin", "package/img/KPU.BIN"},
      {"a folder of that name in the package is no file", {"kpu.bin/x"}, {"kpu.bin"}, "\\kpu.bin",
       "program/kpu.bin"},
      {"in neither: the program folder's path", {}, {}, "\\none.bin", "program/none.bin"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::filesystem::path updFile = dir.Write("package/VE2_0204.ZRU", "x");
    std::filesystem::create_directories(dir.path() / "program");
    for (const std::string& f : c.package) dir.Write("package/" + f, "p");
    for (const std::string& f : c.program) dir.Write("program/" + f, "q");
    const std::filesystem::path got = ResolvePackageFile(updFile, dir.path() / "program", c.name);
    const std::filesystem::path want = dir.path() / c.expected;
    if (std::filesystem::exists(want))
      EXPECT_TRUE(SameFile(got, want)) << c.what << ": " << Utf8FromPath(got);
    else
      EXPECT_EQ(got, want) << c.what;
  }
}

TEST(ResolvePackageFile, NoUpdateFileLooksInTheProgramFolder) {
  test::TempDir dir;
  dir.Write("kpu.bin", "x");
  EXPECT_EQ(ResolvePackageFile({}, dir.path(), "\\kpu.bin"), dir.path() / "kpu.bin");
}

#ifdef _WIN32
constexpr const char* kThisProgram = "ve2tests.exe";
#else
constexpr const char* kThisProgram = "ve2tests";
#endif

// The Windows test run starts this program from a folder named "Übungen":
// the folder must survive the way to a text and back.
TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
  const std::filesystem::path folder = ProgramFolder();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / kThisProgram)) << Utf8FromPath(folder);
  EXPECT_TRUE(std::filesystem::is_regular_file(PathFromUtf8(Utf8FromPath(folder) + "/" + kThisProgram)))
      << Utf8FromPath(folder);
}

}  // namespace
}  // namespace ve2
