/*
 * Checks an update package without a port. Each image named by the update tables is walked with
 * the reader the transfer uses, data-flash files are opened with their reader, and SO rows are
 * parsed. Facts, problems carrying the code the update would stop with, warnings and a time
 * estimate are gathered into a PackageCheck. CheckPackageFile reads the update file and passes its
 * tables to CheckPackage, CheckSpuRow walks one SPU row on its own, and CheckReport turns a
 * PackageCheck into text lines. Finder makes every lookup resolve names the same way.
 */
#include "app/packagecheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <system_error>

#include "app/texts.h"
#include "bootloader/imagefile.h"
#include "kpu/dataflash.h"
#include "kpu/flashfile.h"
#include "kpu/kpuupdate.h"
#include "loconet/message.h"
#include "platform/filelookup.h"
#include "platform/paths.h"
#include "updatefile/numbers.h"

namespace ve2 {
namespace {

// Where the names of the update file lie, as the transfers look for them.
struct Finder {
  // Both members are references, so a Finder must not outlive the paths it was built from. Here
  // each Finder lives only within one call.
  const std::filesystem::path& updFile;
  const std::filesystem::path& AppPath;
  // The path the transfer would open; when no file is there, every place
  // looked at goes into searched.
  std::filesystem::path Find(std::string_view name, std::vector<std::filesystem::path>& searched) const {
    const std::filesystem::path path = ResolvePackageFile(updFile, AppPath, name);
    std::error_code ec;
    // searched is filled only when no regular file lies at path, so an empty searched means the
    // file was found. PlaceLine and the failure texts rely on this.
    if (!std::filesystem::is_regular_file(path, ec)) searched = PackageFilePlaces(updFile, AppPath, name);
    return path;
  }
};

constexpr int16_t kErrSoValue = 23121;  // as the update reports an SO it cannot write

// Walks the image as the transfer does, sending nothing; gaps apply only
// to the KPU image.
ImageFacts WalkImage(const Finder& finder, const std::string& name, std::string_view header,
                     const UpdateTables* gaps, std::string& why) {
  ImageFacts f;
  f.name = name;
  f.path = finder.Find(name, f.searched);
  ImageReader r;
  int16_t e = 0;
  r.Open(f.path, header, e);
  if (e != 0) {
    f.code = e;
    // If the reader is open, the header was at fault. Otherwise an empty searched means the file
    // exists but would not open, and a filled one means it was not found.
    why = T(r.IsOpen() ? Tx::PkBadHeader : f.searched.empty() ? Tx::PkNotOpened : Tx::PkNotFound);
    return f;
  }
  f.text1 = r.TextField1();
  f.text2 = r.TextField2();
  f.dataCount = r.DataCount();
  f.fillCount = r.FillCount();
  BlockBuffer buf{};
  int32_t number = 0;
  // done copies the record counts read so far, so the report shows how far the walk got. It
  // records the code and reason only when e is nonzero, and every exit after the header goes
  // through it.
  auto done = [&](std::optional<Tx> text) {
    f.dataRead = r.DataRead();
    f.fillRead = r.FillRead();
    if (e != 0) {
      f.code = e;
      why = text ? T(*text) : std::string();
    }
    return f;
  };
  for (;;) {
    const auto next = r.NextData(buf, number, e);
    if (next == ImageReader::Next::Failed) return done(Tx::PkEndsInData);
    if (next == ImageReader::Next::EndMark) break;
    // Blocks inside a KPU gap are only counted as skipped. Sent blocks widen the first/last range,
    // which stays at -1 until the first one, and each adds kBlockExchanges (17): ten sent blocks
    // give 170.
    if (gaps != nullptr && InKpuGap(*gaps, number)) {
      ++f.skipped;
    } else {
      f.firstBlock = f.firstBlock < 0 ? number : std::min(f.firstBlock, number);
      f.lastBlock = std::max(f.lastBlock, number);
      f.exchanges += kBlockExchanges;
    }
    // This check runs after the record is tallied, so the record that trips TooManyData is already
    // counted when the walk stops with kErrImageBlock.
    if (r.TooManyData()) {
      e = kErrImageBlock;
      return done(Tx::PkTooManyData);
    }
  }
  f.exchanges += 16;  // the erased block, loaded once
  for (;;) {
    const auto next = r.NextFill(number, e);
    if (next == ImageReader::Next::Failed) return done(Tx::PkEndsInFill);
    if (next == ImageReader::Next::EndMark) break;
    // Each fill record costs one exchange, the write of the erased block loaded above.
    f.exchanges += 1;
    if (r.TooManyFill()) {
      e = kErrImageBlock;
      return done(Tx::PkTooManyFill);
    }
  }
  // If the final block cannot be read, finalBlock stays empty and the report prints no last block.
  if (!r.ReadFinal(buf, number, e)) return done(Tx::PkEndsInFinal);
  f.finalBlock = number;
  f.exchanges += kBlockExchanges;
  return done(std::nullopt);
}

// Whole numbers in full: serial offsets run to seven digits.
std::string Number(double value) {
  // Whole values below 1e15 in magnitude print as plain integers, so 1234567.0 gives "1234567".
  // The bound keeps the cast within long long; other values use ShortestDecimal.
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  return ShortestDecimal(value);
}

std::string Range(double low, double high) { return Number(low) + ".." + Number(high); }

// "SPU-Zeile 2 (Zeile 6 der Datei)": the n-th row of its kind and where it stands.
std::string RowName(const char* kind, int n, int line) {
  return T(Tx::PkRowName, {kind, std::to_string(n), std::to_string(line)});
}

SpuRowFacts WalkSpuRow(const UpdateTables& t, int n, const Finder& finder, std::optional<PackageProblem>& problem) {
  SpuRowFacts row;
  // Rows are numbered from 1. Column 1 holds the low serial bound, column 2 the high bound and
  // column 3 the image name.
  row.line = t.SpuLine[n];
  row.low = ReadNumber(t.SpuTab[n][1]);
  row.high = ReadNumber(t.SpuTab[n][2]);
  std::string why;
  row.image = WalkImage(finder, t.SpuTab[n][3], kSpuImageHeader, nullptr, why);
  // The last field, true, marks the problem as tied to this row, so Refusal passes over it.
  if (row.image.code != 0)
    problem = PackageProblem{row.image.code, T(Tx::StepSpu),
                             T(Tx::PkImageProblem, {RowName("SPU", n, row.line), t.SpuTab[n][3], why}), true};
  return row;
}

// Serial offsets between the lowest and the highest bound that no row
// holds: such a device stops with 32502 once both processors are in their
// boot loaders. Offsets are whole numbers.
std::vector<std::string> UncoveredSerials(const std::vector<SpuRowFacts>& rows) {
  std::vector<std::pair<double, double>> ranges;
  // A row whose low bound lies above its high bound covers nothing and is left out.
  for (const SpuRowFacts& r : rows)
    if (r.low <= r.high) ranges.emplace_back(r.low, r.high);
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::string> warnings;
  // covered is the highest bound seen so far, and a gap is reported when the next low bound lies
  // above it. Rows 0..99, 150..199 and 120..130 sort to 0..99, 120..130, 150..199, giving 100..119
  // and 131..149; overlapping ranges yield from > to and no warning.
  double covered = ranges.empty() ? 0 : ranges.front().second;
  for (size_t i = 1; i < ranges.size(); ++i) {
    const double from = std::floor(covered) + 1;
    const double to = std::ceil(ranges[i].first) - 1;
    if (from <= to)
      warnings.push_back(T(Tx::PkUncovered, {Range(from, to)}));
    covered = std::max(covered, ranges[i].second);
  }
  return warnings;
}

}  // namespace

std::optional<int16_t> SoNumber(double number) {
  const double r = RoundHalfEven(number);
  // The negated comparison also refuses a NaN result.
  if (!(r >= 0 && r <= 1023)) return std::nullopt;
  return static_cast<int16_t>(r);
}

std::optional<int16_t> SoValue(double value) {
  // The value is not rounded: 12.5 is refused, as is NaN or anything outside 0..255.
  if (!(value >= 0 && value <= 255) || value != std::floor(value)) return std::nullopt;
  return static_cast<int16_t>(value);
}

// The echo is the message itself as the bus carries it: it takes no time
// of its own on the wire.
double ExchangeSeconds() { return (31 + 4) * 10 / 16457.0 + 0.0012; }

const PackageProblem* PackageCheck::Refusal() const {
  // Problems are searched in the order they were added. Problems tied to an SPU row never count as
  // a refusal.
  for (const PackageProblem& p : problems)
    if (!p.spuRow) return &p;
  return nullptr;
}

std::optional<PackageProblem> CheckSpuRow(const UpdateTables& t, int n, const std::filesystem::path& updFile,
                                          const std::filesystem::path& AppPath) {
  std::optional<PackageProblem> problem;
  // A row number outside the table gives kErrImageFile at once, without looking for any file.
  if (n < 1 || n > t.SpuCount || n > kMaxSpu)  // as the transfer gives for a row outside the table
    return PackageProblem{kErrImageFile, T(Tx::StepSpu), T(Tx::PkNoSpuRow, {std::to_string(n)}), true};
  // Only the problem that WalkSpuRow sets is kept; the row facts it returns are dropped.
  WalkSpuRow(t, n, Finder{updFile, AppPath}, problem);
  return problem;
}

PackageCheck CheckPackage(const UpdateTables& t, const std::filesystem::path& updFile,
                          const std::filesystem::path& AppPath) {
  const Finder finder{updFile, AppPath};
  PackageCheck c;
  c.version = t.UpdVersion;
  c.date = t.UpdDatum;
  // Entries added through this helper have spuRow false, so any of them makes Refusal return
  // non-null.
  auto problem = [&c](int32_t code, std::string step, std::string what) {
    c.problems.push_back({code, std::move(step), std::move(what)});
  };

  // Only the device's row is written, and the device is unknown here:
  // every row's image is walked.
  int64_t spuExchanges = 0;
  for (int n = 1; n <= t.SpuCount && n <= kMaxSpu; ++n) {
    std::optional<PackageProblem> broken;
    c.spu.push_back(WalkSpuRow(t, n, finder, broken));
    if (broken) c.problems.push_back(*broken);
    // Only the device's row is written, so the SPU cost is that of the most expensive row.
    spuExchanges = std::max(spuExchanges, c.spu.back().image.exchanges);
  }
  for (size_t i = 0; i < c.spu.size(); ++i)
    for (size_t j = i + 1; j < c.spu.size(); ++j) {
      // Two rows overlap when the larger low bound is at most the smaller high bound. Rows 1..100
      // and 50..200 give 50..100, reported with 1-based row numbers.
      const double low = std::max(c.spu[i].low, c.spu[j].low);
      const double high = std::min(c.spu[i].high, c.spu[j].high);
      if (low <= high)
        c.warnings.push_back(T(Tx::PkOverlap, {std::to_string(i + 1), std::to_string(j + 1), Range(low, high)}));
    }
  for (std::string& w : UncoveredSerials(c.spu)) c.warnings.push_back(std::move(w));

  if (!t.KpuFile.empty()) {
    std::string why;
    // Only the KPU walk gets the gap tables, so its blocks inside gaps are skipped rather than
    // sent.
    c.kpu = WalkImage(finder, t.KpuFile, kKpuImageHeader, &t, why);
    if (c.kpu->code != 0) problem(c.kpu->code, T(Tx::StepKpu), T(Tx::PkKpuProblem, {t.KpuFile, why}));
  }
  // A gap that covers block 65 or 67 only warns; it is never a problem.
  for (int n = 1; n <= t.KpuGapCount && n <= kMaxKpuGap; ++n)
    for (int block : {65, 67})
      if (t.KpuGapTab[n][0] <= block && block <= t.KpuGapTab[n][1])
        c.warnings.push_back(T(Tx::PkGapCoversBlock, {std::to_string(n), Range(t.KpuGapTab[n][0], t.KpuGapTab[n][1]),
                                                      std::to_string(block)}));

  int64_t flashExchanges = 0;
  int flashRows = 0;
  for (int n = 1; n <= t.FlhCount && n <= kMaxFlh; ++n) {
    const FlhRow& src = t.FlhTab[n];
    FlhRowFacts row;
    row.line = t.FlhLine[n];
    row.name = src.Name;
    row.first = src.FirstPage;
    row.count = src.PageCount;
    row.skipped = !FlhRowInFlash(src);
    row.path = finder.Find(src.Name, row.searched);
    const std::vector<std::filesystem::path>& searched = row.searched;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(row.path, ec);
    // The size is kept only when the file was found and file_size succeeded. Rows outside the
    // flash are still looked up and sized for the report, but never opened.
    if (!ec && searched.empty()) row.size = size;
    if (!row.skipped) {
      FlashFileReader reader;
      int32_t e = 0;
      reader.Open(row.path, src.PageCount, e);
      row.code = e;
      // kErrFlashFileOpen is reported as not opened or not found, depending on searched. Any other
      // code gets the PkShorter text with the row's page count.
      if (e != 0)
        problem(e, T(Tx::StepFlash, {NumberText(n)}),
                T(Tx::PkFlashProblem, {RowName("FLH", n, row.line), src.Name,
                                       e != kErrFlashFileOpen ? T(Tx::PkShorter, {std::to_string(src.PageCount)})
                                       : searched.empty()     ? T(Tx::PkNotOpened)
                                                              : T(Tx::PkNotFound)}));
      ++flashRows;
      // Exchanges are counted even when the open failed. A row of 10 pages adds 340.
      flashExchanges += int64_t{kPageExchanges} * src.PageCount;
    }
    c.flh.push_back(row);
  }

  for (int n = 1; n <= t.SoCount && n <= kMaxSo; ++n) {
    SoRowFacts row;
    row.line = t.SoLine[n];
    row.number = t.SoTab[n][1];
    row.value = t.SoTab[n][2];
    row.number16 = SoNumber(ReadNumber(row.number));
    row.value16 = SoValue(ReadNumber(row.value));
    // The PkSoValue text is chosen when the number parsed, so the reason names whichever field
    // failed.
    if (!row.number16 || !row.value16)
      problem(kErrSoValue, T(Tx::StepSo, {row.number}),
              T(Tx::PkSoProblem, {RowName("SO", n, row.line), row.number, row.value,
                                  T(row.number16 ? Tx::PkSoValue : Tx::PkSoNumber)}));
    c.so.push_back(row);
  }

  // An update of nothing would enter and leave both boot loaders and
  // report success.
  if (!c.kpu && c.spu.empty() && flashRows == 0 && c.so.empty())
    c.problems.insert(c.problems.begin(),
                      PackageProblem{kErrUpdFile, "", T(Tx::PkNothing)});

  // Pauses and exchanges of the transfers; the handshakes, restarts and
  // display messages come on top.
  if (!c.spu.empty()) {
    c.exchanges += spuExchanges + 4;  // and SO 214/215 written and read back
    c.pauseSeconds += kPauseBeforeImage + kPauseAfterImage;
  }
  if (c.kpu) {
    c.exchanges += c.kpu->exchanges;
    c.pauseSeconds += kPauseBeforeImage + kPauseAfterImage;
  }
  // Each SO row adds two exchanges, and each flash row inside the flash adds one
  // kPauseBeforeFlash.
  c.exchanges += flashExchanges + 2 * static_cast<int64_t>(c.so.size());
  c.pauseSeconds += kPauseBeforeFlash * flashRows;
  // Each exchange takes 350 bit times at 16457 baud plus 1.2 ms, about 0.0225 s. So 1000 exchanges
  // give about 22.5 s before the pauses are added.
  c.wireSeconds = static_cast<double>(c.exchanges) * ExchangeSeconds() + c.pauseSeconds;
  return c;
}

PackageCheck CheckPackageFile(const std::string& UpdFileName, const std::filesystem::path& AppPath) {
  UpdateTables t;
  int16_t e = 0;
  ReadUpdFile(t, UpdFileName, e);
  // An unreadable update file leaves only its name and code, so Sound() is false and the report
  // prints just the error.
  if (e != 0) {
    PackageCheck c;
    c.updFile = UpdFileName;
    c.updCode = e;
    return c;
  }
  PackageCheck c = CheckPackage(t, PathFromUtf8(UpdFileName), AppPath);
  // CheckPackage leaves updFile empty, so it is set here.
  c.updFile = UpdFileName;
  return c;
}

namespace {

// Where a file was found, or every place it was looked for.
void PlaceLine(std::ostringstream& out, const std::filesystem::path& path,
               const std::vector<std::filesystem::path>& searched) {
  if (searched.empty()) {
    out << T(Tx::PkFound, {Utf8FromPath(path)}) << '\n';
    return;
  }
  out << T(Tx::PkMissing);
  for (size_t i = 0; i < searched.size(); ++i) out << (i == 0 ? " " : ", ") << Utf8FromPath(searched[i]);
  out << '\n';
}

void ImageLines(std::ostringstream& out, const ImageFacts& f) {
  PlaceLine(out, f.path, f.searched);
  // For kErrImageFile only the place line is printed. Other codes still print the header fields
  // and the counts.
  if (f.code == kErrImageFile) return;  // no header to show
  out << T(Tx::PkHeader, {f.text1, f.text2, std::to_string(f.dataCount), std::to_string(f.fillCount)}) << '\n';
  out << T(Tx::PkRead, {std::to_string(f.dataRead), std::to_string(f.fillRead)});
  if (f.firstBlock >= 0) out << T(Tx::PkBlocks, {std::to_string(f.firstBlock), std::to_string(f.lastBlock)});
  if (f.skipped > 0) out << T(Tx::PkSkipped, {std::to_string(f.skipped)});
  if (f.finalBlock) out << T(Tx::PkLastBlock, {std::to_string(*f.finalBlock)});
  out << '\n';
}

}  // namespace

std::string CheckReport(const PackageCheck& c) {
  std::ostringstream out;
  out << T(Tx::PkFile, {c.updFile}) << '\n';
  if (c.updCode != 0) {
    out << T(Tx::PkError, {std::to_string(c.updCode), T(Tx::UpdateFileUnreadable)}) << '\n';
    out << T(Tx::PkFaulty) << '\n';
    return out.str();
  }
  out << T(Tx::PkVersion, {c.version}) << '\n' << T(Tx::PkDate, {c.date}) << '\n';
  if (c.kpu) {
    out << T(Tx::PkKpuImage, {c.kpu->name}) << '\n';
    ImageLines(out, *c.kpu);
  } else {
    out << T(Tx::PkKpuNone) << '\n';
  }
  for (size_t n = 0; n < c.spu.size(); ++n) {
    const SpuRowFacts& r = c.spu[n];
    out << T(Tx::PkSpuRow, {RowName("SPU", static_cast<int>(n + 1), r.line), Range(r.low, r.high), r.image.name})
        << '\n';
    ImageLines(out, r.image);
  }
  for (size_t n = 0; n < c.flh.size(); ++n) {
    const FlhRowFacts& r = c.flh[n];
    out << T(Tx::PkFlhRow, {RowName("FLH", static_cast<int>(n + 1), r.line), r.name, std::to_string(r.first),
                            std::to_string(r.first + r.count - 1)});
    if (r.size) {
      out << T(Tx::PkBytes, {std::to_string(*r.size)});
    } else {
      out << T(Tx::PkFlhMissing);
    }
    if (r.skipped) out << T(Tx::PkOutside);
    out << '\n';
    PlaceLine(out, r.path, r.searched);
  }
  for (size_t n = 0; n < c.so.size(); ++n) {
    const SoRowFacts& r = c.so[n];
    // The value follows the row text on the same line. It is the parsed byte when both fields are
    // writable, otherwise the stored text and a not-writable note.
    out << T(Tx::PkSoRow, {RowName("SO", static_cast<int>(n + 1), r.line), r.number, ""});
    if (r.number16 && r.value16) {
      out << *r.value16 << '\n';
    } else {
      out << r.value << T(Tx::PkNotWritable) << '\n';
    }
  }
  for (const std::string& w : c.warnings) out << T(Tx::PkWarning, {w}) << '\n';
  for (const PackageProblem& p : c.problems) out << T(Tx::PkError, {std::to_string(p.code), p.what}) << '\n';
  char seconds[32], pauses[32];
  std::snprintf(seconds, sizeof seconds, "%.0f", c.wireSeconds);
  std::snprintf(pauses, sizeof pauses, "%.0f", c.pauseSeconds);
  out << T(Tx::PkTime, {seconds, std::to_string(c.exchanges), pauses}) << '\n';
  // Sound requires no problems at all, including the SPU-row problems that Refusal passes over.
  out << T(c.Sound() ? Tx::PkSound : Tx::PkFaulty) << '\n';
  return out.str();
}

}  // namespace ve2
