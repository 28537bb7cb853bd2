// Names with umlauts: a user's profile folder, an update package folder or
// an update file named in German must be found on every system.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/newestfile.h"
#include "app/updatesequence.h"
#include "platform/arguments.h"
#include "settings/settings.h"
#include "sim/report.h"
#include "sim/samplepackage.h"
#include "transferfixture.h"

namespace ve2 {
namespace {

// UTF-8 texts, spelled out so the source's own encoding does not matter.
const std::string kUebungen = "\xC3\x9C" "bungen";             // Übungen
const std::string kUebungFile = "\xC3\x9C" "bung_0131.ZRU";    // Übung_0131.ZRU

TEST(PathFromUtf8, TheSystemSeesTheCharactersOfTheText) {
  struct Case {
    std::string utf8;
    std::wstring wide;  // the name as Windows stores it
  };
  const Case cases[] = {
      {kUebungen, L"\u00DCbungen"},
      {"C:/Users/J\xC3\xBCrgen/VE2/" + kUebungFile, L"C:/Users/J\u00FCrgen/VE2/\u00DCbung_0131.ZRU"},
      {"\xE2\x82\xAC-\xE6\x97\xA5\xF0\x9F\x98\x80", L"\u20AC-\u65E5\U0001F600"},  // three- and four-byte forms
      {"VE2_0204.ZRU", L"VE2_0204.ZRU"},
      {"", L""},
  };
  for (const auto& c : cases) {
    const std::filesystem::path p = PathFromUtf8(c.utf8);
#ifdef _WIN32
    EXPECT_EQ(p.native(), c.wide) << c.utf8;
#else
    EXPECT_EQ(p.native(), c.utf8);  // bytes as they are
#endif
    EXPECT_EQ(Utf8FromPath(p), c.utf8);
  }
}

TEST(PathFromUtf8, BytesThatAreNotUtf8DoNotThrow) {
  // A Windows-1252 "Ü" where UTF-8 was meant.
  const std::string text = "\xDC" "bung.ZRU";
  std::filesystem::path p;
  EXPECT_NO_THROW(p = PathFromUtf8(text));
#ifdef _WIN32
  EXPECT_EQ(p.native(), L"\uFFFDbung.ZRU");
#else
  EXPECT_EQ(Utf8FromPath(p), text);
#endif
}

TEST(Utf8Arguments, NameThisProgram) {
  // The Windows test run starts this program from a folder named "Übungen".
  const std::vector<std::string> args = Utf8Arguments(0, nullptr);
#ifdef _WIN32
  ASSERT_FALSE(args.empty());
  std::filesystem::path program = PathFromUtf8(args[0]);
  if (!program.has_extension()) program += ".exe";
  EXPECT_TRUE(std::filesystem::is_regular_file(program)) << args[0];
#else
  EXPECT_TRUE(args.empty());  // argv as given
#endif
}

// The program, its settings and its update package in a folder "Übungen".
class UmlautFolderTest : public test::TransferTest {
 protected:
  UmlautFolderTest() : folder(dir.path() / PathFromUtf8(kUebungen)) {
    std::filesystem::create_directories(folder);
    session.AppPath = folder;
  }

  // The only entry of the temporary folder, as text: a name garbled on the
  // way would put a second folder beside "Übungen".
  std::vector<std::string> TopEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(Utf8FromPath(e.path().filename()));
    return names;
  }

  void Rename(const std::string& from, const std::string& to) const {
    std::filesystem::rename(folder / PathFromUtf8(from), folder / PathFromUtf8(to));
  }

  // Replaces one text in the update file, whose bytes are Windows-1252.
  void EditUpdateFile(const std::string& name, const std::string& from, const std::string& to) const {
    const std::filesystem::path p = folder / PathFromUtf8(name);
    std::string text;
    {
      std::ifstream in(p, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(p, std::ios::binary) << text;
  }

  std::filesystem::path folder;
};

TEST_F(UmlautFolderTest, SettingsFileIsWrittenAndReadThere) {
  Settings s;
  s.ComPortNr = std::string("\xC3\x9C" "bungsport");  // Übungsport
  s.Baudrate = 57600;
  ASSERT_TRUE(WriteSettings(s, folder));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / kSettingsFileName));
  EXPECT_EQ(TopEntries(), std::vector<std::string>{kUebungen});
  Settings back;
  ReadSettings(back, folder);
  EXPECT_EQ(back.ComPortNr, s.ComPortNr);
  EXPECT_EQ(back.Baudrate, 57600);
}

TEST_F(UmlautFolderTest, NewestUpdateFileComesBackAsTextThatOpensIt) {
  std::ofstream(folder / "VE2_0130.ZRU") << "VER,1.30\r\n";
  std::ofstream(folder / "VE2_0131.ZRU") << "VER,1.31\r\n";
  const std::string chosen = FindNewestUpdateFile(folder);
  EXPECT_EQ(chosen, Utf8FromPath(folder) + static_cast<char>(std::filesystem::path::preferred_separator) +
                        "VE2_0131.ZRU");
  UpdateTables t;
  int16_t err = 0;
  ReadUpdFile(t, chosen, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(t.UpdVersion, "1.31");
}

// A whole update from "Übungen", with the update file "Übung_0131.ZRU" as a
// file dialog gives it (UTF-8 text), naming a KPU image and a data-flash
// folder with umlauts in Windows-1252.
TEST_F(UmlautFolderTest, WholeUpdateFindsEveryFile) {
  std::string error;
  ASSERT_TRUE(sim::MakeSample(folder, {5, 1234}, error)) << error;
  device.config().serialRaw = 1234;
  Rename(sim::kSampleUpdateFile, kUebungFile);
  Rename("kpu0204.bin", "\xC3\x9C" "bung_kpu.bin");  // Übung_kpu.bin
  Rename("flash", "D\xC3\xA4ten");                    // Däten
  EditUpdateFile(kUebungFile, "KPU,\\kpu0204.bin", "KPU,\\\xDC" "bung_kpu.bin");
  EditUpdateFile(kUebungFile, "FLH,\\flash\\text", "FLH,\\D\xE4ten\\text");
  EditUpdateFile(kUebungFile, "FLH,\\flash\\font", "FLH,\\D\xE4ten\\font");

  session.UpdFileName = Utf8FromPath(folder / PathFromUtf8(kUebungFile));
  const UpdateResult r = Update_But_Click(session, std::string("sim"));
  EXPECT_EQ(r.end, UpdateEnd::Done) << r.code;
  std::ifstream in(folder / sim::kSampleExpectedFile, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(sim::CompareReport(expected, sim::DeviceReport(device)), std::vector<std::string>{});
}

}  // namespace
}  // namespace ve2
