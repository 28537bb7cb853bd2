/*
 * Builds a sample update package from a seeded random byte stream and writes it into a directory,
 * together with the device contents expected after the update. MakeSample checks the sizes and
 * makes one KPU image, two SPU images and two data-flash files from a single Bytes stream. It then
 * writes the update file text. The expected text lists the KPU blocks with the serial patch
 * applied and the gap left out, the SPU image the serial range selects, the SO values and every
 * flash page. The order of draws fixes every byte, so equal seeds and sizes give equal packages.
 */
#include "sim/samplepackage.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "app/texts.h"
#include "platform/paths.h"
#include "sim/imagemaker.h"

namespace ve2::sim {
namespace {

// The package's contents. File names carry a leading backslash and one
// lies in a subfolder, as update files written on Windows do.
constexpr const char* kKpuName = "\\kpu0204.bin";
constexpr const char* kSpuNames[2] = {"\\spu0204a.bin", "\\spu0204b.bin"};
// Inclusive raw-serial ranges, one per SPU file, splitting 0 to 4194303 into two halves.
constexpr uint32_t kSpuRanges[2][2] = {{0, 2097151}, {2097152, 4194303}};  // together every raw number
struct FlashFile {
  const char* name;
  int first;
  int count;
};
// KPU blocks 70 to 74, which the update file names as a gap and the expected description leaves
// out.
constexpr int kGapFirst = 70, kGapLast = 74;  // written as &H46, &H4A
struct SoValue {
  int number;
  const char* text;
  int value;
};
// Number, the value text as the update file writes it, and the value the device should hold: &H11
// is hex for 17.
constexpr SoValue kSo[3] = {{100, "5", 5}, {101, "250", 250}, {300, "&H11", 17}};

class Bytes {
 public:
  explicit Bytes(uint32_t seed) : engine_(seed) {}
  // Each byte takes the top eight bits of one 32-bit draw, so a block costs 256 draws.
  uint8_t Next() { return static_cast<uint8_t>(engine_() >> 24); }  // mt19937 is the same everywhere
  PlainBlock Block() {
    PlainBlock b;
    for (auto& x : b) x = Next();
    return b;
  }

 private:
  std::mt19937 engine_;
};

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[bytes[i] >> 4]);
    s.push_back(digits[bytes[i] & 15]);
  }
  return s;
}

// An image of `blocks` blocks: data blocks 1.. in file order, a sixth as
// fill blocks after them, block 0 last, so that an interrupted transfer
// leaves no valid start block.
ImageShape Image(Processor cpu, int blocks, Bytes& rnd) {
  // With 96 blocks: lastFill is 95 and lastData is 95 - 16 = 79, giving data blocks 1 to 79, fill
  // blocks 80 to 95 and block 0 as the final one. With 48 blocks: data 1 to 39, fill 40 to 47.
  const int lastFill = blocks - 1;
  const int lastData = lastFill - blocks / 6;
  ImageShape image;
  image.cpu = cpu;
  image.text4 = "0204";
  image.text10 = "12.12.2026";
  for (int n = 1; n <= lastData; ++n) image.data.emplace_back(n, rnd.Block());
  for (int n = lastData + 1; n <= lastFill; ++n) image.fill.push_back(n);
  image.finalBlock = 0;
  // The final block is drawn after all the data blocks, which keeps the draw order of every image
  // fixed.
  image.finalData = rnd.Block();
  return image;
}

bool WriteFile(const std::filesystem::path& dir, const std::string& name, const std::string& bytes,
               std::string& error) {
  // Backslashes become slashes and leading ones are removed, so '\flash\text0204.bin' lands at
  // dir/flash/text0204.bin.
  std::string relative = name;
  for (char& c : relative)
    if (c == '\\') c = '/';
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  const std::filesystem::path path = dir / PathFromUtf8(relative);
  std::error_code ec;
  // An error creating the folder is not checked here and shows up as a failed write below.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = T(Tx::SimCannotWrite, {Utf8FromPath(path)});
    return false;
  }
  return true;
}

// Writes the expected lines for one image: data blocks not in gaps, fill blocks as 256 bytes of
// FF, then the final block. block is a copy, so the patch leaves the image unchanged for
// MakeImage. A patch index is block*256 + offset, so 65*256 + 6 puts its byte at offset 6 of block
// 65.
void DescribeBlocks(std::ostringstream& out, const char* cpu, const ImageShape& image,
                    const std::set<int>& gaps, const std::vector<std::pair<int, uint8_t>>& patch) {
  for (auto [number, block] : image.data) {
    if (gaps.count(number)) continue;
    for (const auto& [index, value] : patch)
      if (index / 256 == number) block[index % 256] = value;
    out << "block " << cpu << " " << number << " " << Hex(block.data(), block.size()) << "\n";
  }
  PlainBlock blank;
  blank.fill(0xFF);
  for (int number : image.fill) out << "block " << cpu << " " << number << " " << Hex(blank.data(), 256) << "\n";
  out << "block " << cpu << " " << image.finalBlock << " " << Hex(image.finalData.data(), 256) << "\n";
}

}  // namespace

bool MakeSample(const std::filesystem::path& dir, const SampleOptions& options, std::string& error) {
  if (options.serialRaw > 4194303) {
    error = T(Tx::SimSerialRange);
    return false;
  }
  if (options.kpuBlocks < 1 || options.kpuBlocks > 1024 || options.spuBlocks < 1 || options.spuBlocks > 1024 ||
      options.pages < 2 || options.pages > 8192 - 99) {
    error = T(Tx::SimSizes);
    return false;
  }
  // Two data-flash files: three eighths of the pages from page 1, the rest
  // from page 100 or just after the first file.
  const int firstCount = options.pages * 3 / 8;
  const FlashFile kFlash[2] = {{"\\flash\\text0204.bin", 1, firstCount},
                               {"\\flash\\font0204.bin", std::max(100, firstCount + 1), options.pages - firstCount}};
  // Draw order: KPU, SPU 0, SPU 1, then the bytes of both flash files.
  Bytes rnd(options.seed);
  const ImageShape kpu = Image(Processor::Kpu, options.kpuBlocks, rnd);
  const ImageShape spu[2] = {Image(Processor::Spu, options.spuBlocks, rnd), Image(Processor::Spu, options.spuBlocks, rnd)};
  std::string flash[2];
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < kFlash[i].count * 528; ++k) flash[i].push_back(static_cast<char>(rnd.Next()));

  std::ostringstream upd;
  upd << "DAT,12.12.2026\r\n"
      << "VER,2.04\r\n"
      << " Sample package, seed " << options.seed << "\r\n"
      << "KPU," << kKpuName << "\r\n";
  for (int i = 0; i < 2; ++i)
    upd << "SPU," << kSpuRanges[i][0] << "," << kSpuRanges[i][1] << "," << kSpuNames[i] << "\r\n";
  for (const auto& f : kFlash) upd << "FLH," << f.name << "," << f.first << "," << f.count << "\r\n";
  upd << "KPUGAP,&H46,&H4A\r\n";
  for (const auto& so : kSo) upd << "SO," << so.number << "," << so.text << "\r\n";

  // The serial value that the transfer patches into KPU blocks 65 and 67
  // and the update writes as SO 214 and 215.
  const uint32_t m = (options.serialRaw & 0x7FFF) + 1000;
  const auto lo = static_cast<uint8_t>(m & 0xFF);
  const auto hi = static_cast<uint8_t>((m >> 8) & 0x7F);
  std::vector<std::pair<int, uint8_t>> patch = {{65 * 256 + 6, lo}, {65 * 256 + 7, hi}};
  // Rows 5 to 12 land at offsets 116 to 123 of block 67, lo on odd rows and hi on even ones: row 5
  // puts lo at 116, row 6 puts hi at 117.
  for (int row = 5; row <= 12; ++row) patch.emplace_back(67 * 256 + 7 * 16 + row - 1, row % 2 ? lo : hi);
  std::set<int> gaps;
  for (int n = kGapFirst; n <= kGapLast; ++n) gaps.insert(n);
  // Picks the SPU image whose range holds the serial: 1234 gives image 0.
  const int row = options.serialRaw <= kSpuRanges[0][1] ? 0 : 1;

  std::ostringstream expected;
  // The '#' lines are skipped by the report comparison, since '#' is no compared kind.
  expected << "# What the device holds after a whole update with " << kSampleUpdateFile << ",\n"
           << "# for the raw serial number " << options.serialRaw << " (SPU image " << kSpuNames[row] << ").\n"
           << "# Compare with: ve2sim --compare DIR REPORT\n"
           << "kpu-in-boot-loader 0\n"
           << "spu-in-boot-loader 0\n"
           << "so 214 " << int(lo) << "\n"
           << "so 215 " << int(hi) << "\n";
  for (const auto& so : kSo) expected << "so " << so.number << " " << so.value << "\n";
  DescribeBlocks(expected, "kpu", kpu, gaps, patch);
  DescribeBlocks(expected, "spu", spu[row], {}, {});
  for (int i = 0; i < 2; ++i)
    for (int p = 0; p < kFlash[i].count; ++p)
      expected << "page " << kFlash[i].first + p << " "
               << Hex(reinterpret_cast<const uint8_t*>(flash[i].data()) + p * 528, 528) << "\n";

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Files are written in this order and the chain stops at the first failure, with error set. The
  // expected description comes last.
  return WriteFile(dir, kSampleUpdateFile, upd.str(), error) && WriteFile(dir, kKpuName, MakeImage(kpu), error) &&
         WriteFile(dir, kSpuNames[0], MakeImage(spu[0]), error) &&
         WriteFile(dir, kSpuNames[1], MakeImage(spu[1]), error) && WriteFile(dir, kFlash[0].name, flash[0], error) &&
         WriteFile(dir, kFlash[1].name, flash[1], error) &&
         WriteFile(dir, kSampleExpectedFile, expected.str(), error);
}

}  // namespace ve2::sim
