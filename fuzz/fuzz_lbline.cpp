// The LocoNet-over-TCP line codec on whatever a server sends: lines in any
// pieces, lines without end, overlong lines, bytes that are no hex, floods.
// The first byte picks the piece size, the second where a discard falls.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/lbserver.h"
#include "scratchfile.h"

using namespace ve2;

namespace {

std::vector<LbEvent> Decode(const std::string& text) {
  LbLineDecoder decoder;
  std::vector<LbEvent> events;
  decoder.Feed(text.data(), text.size(), events);
  return events;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

void CheckEvent(const LbEvent& e) {
  switch (e.type) {
    case LbEvent::Type::Receive:
    case LbEvent::Type::Send: {
      // A message is one byte per hex word, and its line comes back the same.
      VE2_FUZZ_CHECK(!e.bytes.empty() && e.bytes.size() <= 512);
      VE2_FUZZ_CHECK(e.text.empty());
      const std::string line = e.type == LbEvent::Type::Receive ? LbReceiveLine(e.bytes.data(), e.bytes.size())
                                                                 : LbSendLine(e.bytes.data(), e.bytes.size());
      const std::vector<LbEvent> again = Decode(line);
      VE2_FUZZ_CHECK(again.size() == 1 && again[0] == e);
      break;
    }
    case LbEvent::Type::SentError:
    case LbEvent::Type::Version:
      // One line's text, without the blanks around it.
      VE2_FUZZ_CHECK(e.bytes.empty());
      VE2_FUZZ_CHECK(std::none_of(e.text.begin(), e.text.end(), IsLineEnd));
      VE2_FUZZ_CHECK(e.text.empty() || (e.text.front() != ' ' && e.text.back() != ' '));
      break;
    case LbEvent::Type::SentOk:
      VE2_FUZZ_CHECK(e.bytes.empty() && e.text.empty());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = data[0] % 64 + 1;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = text.size() * data[1] / 255;

  // In one piece and in pieces: the same events, each sound.
  const std::vector<LbEvent> whole = Decode(text);
  for (const LbEvent& e : whole) CheckEvent(e);
  LbLineDecoder decoder;
  std::vector<LbEvent> pieces;
  for (size_t i = 0; i < text.size(); i += piece) decoder.Feed(text.data() + i, std::min(piece, text.size() - i), pieces);
  VE2_FUZZ_CHECK(pieces == whole);
  // Never more events than line ends.
  VE2_FUZZ_CHECK(whole.size() <= static_cast<size_t>(std::count_if(text.begin(), text.end(), IsLineEnd)));

  // A discard after `cut` bytes: the lines ended before it count, the line
  // it falls into is gone, the lines after it count.
  LbLineDecoder discarding;
  std::vector<LbEvent> kept;
  discarding.Feed(text.data(), cut, kept);
  discarding.DropPartialLine();
  discarding.Feed(text.data() + cut, text.size() - cut, kept);
  const std::string before = text.substr(0, cut);
  std::string after = text.substr(cut);
  if (!before.empty() && !IsLineEnd(before.back())) {
    const size_t end = std::find_if(after.begin(), after.end(), IsLineEnd) - after.begin();
    after.erase(0, end);
  }
  std::vector<LbEvent> expected = Decode(before);
  const std::vector<LbEvent> rest = Decode(after);
  expected.insert(expected.end(), rest.begin(), rest.end());
  VE2_FUZZ_CHECK(kept == expected);
  return 0;
}
