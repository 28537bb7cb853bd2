/*
 * Checks the LbServer text protocol. Bytes become SEND or RECEIVE lines, and single lines decode
 * into events or are skipped. A streaming decoder splits on CR or LF across any Feed chunking, and
 * it drops an overlong line or a partial line on request without losing what follows. Names
 * starting with "tcp:" parse into a host and port.
 */
#include "platform/lbserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ve2 {
namespace {

using Type = LbEvent::Type;

TEST(LbLines, SendAndReceiveLinesAreTwoHexDigitsPerByte) {
  const uint8_t ack[] = {0xB4, 0x6D, 0x7F, 0x59};
  // Each byte is two uppercase hex digits after one space, and the line ends in CRLF.
  EXPECT_EQ(LbSendLine(ack, sizeof ack), "SEND B4 6D 7F 59\r\n");
  EXPECT_EQ(LbReceiveLine(ack, sizeof ack), "RECEIVE B4 6D 7F 59\r\n");
  const uint8_t low[] = {0x00, 0x0A};
  // Small values keep a leading zero: 0x00 gives "00" and 0x0A gives "0A".
  EXPECT_EQ(LbSendLine(low, sizeof low), "SEND 00 0A\r\n");
}

TEST(LbLines, EachLineBecomesOneEventOrNone) {
  struct Case {
    const char* line;
    bool event;
    Type type;
    std::vector<uint8_t> bytes;
    const char* text;
  };
  // Hex digits may be lowercase or a single digit ("0 A" gives 0x00, 0x0A), but keywords must be
  // uppercase. A token of four digits such as "B46D" spoils the whole line.
  const Case cases[] = {
      {"RECEIVE B4 6D 7F 59", true, Type::Receive, {0xB4, 0x6D, 0x7F, 0x59}, ""},
      {"RECEIVE b4 6d 7f 59", true, Type::Receive, {0xB4, 0x6D, 0x7F, 0x59}, ""},
      {"  RECEIVE\tB4  6D 7F 59  ", true, Type::Receive, {0xB4, 0x6D, 0x7F, 0x59}, ""},
      {"RECEIVE 0 A", true, Type::Receive, {0x00, 0x0A}, ""},
      {"SEND ED 0F", true, Type::Send, {0xED, 0x0F}, ""},
      {"SENT OK", true, Type::SentOk, {}, ""},
      {"SENT ERROR LocoNet busy", true, Type::SentError, {}, "LocoNet busy"},
      {"SENT ERROR", true, Type::SentError, {}, ""},
      {"VERSION LbServer 1.2", true, Type::Version, {}, "LbServer 1.2"},
      // Not ours or damaged: skipped.
      {"", false, Type::Receive, {}, ""},
      {"   ", false, Type::Receive, {}, ""},
      {"RECEIVE", false, Type::Receive, {}, ""},
      {"RECEIVE B4 6G", false, Type::Receive, {}, ""},
      {"RECEIVE B46D", false, Type::Receive, {}, ""},
      {"RECEIVEB4", false, Type::Receive, {}, ""},
      {"receive B4", false, Type::Receive, {}, ""},
      {"SENT", false, Type::Receive, {}, ""},
      {"SENT MAYBE", false, Type::Receive, {}, ""},
      {"POWER ON", false, Type::Receive, {}, ""},
  };
  for (const Case& c : cases) {
    LbEvent e;
    const bool got = DecodeLbLine(c.line, e);
    EXPECT_EQ(got, c.event) << '"' << c.line << '"';
    // Fields are compared only when an event was both expected and decoded; a mismatch in the
    // result has already failed above.
    if (!got || !c.event) continue;
    EXPECT_EQ(e.type, c.type) << c.line;
    EXPECT_EQ(e.bytes, c.bytes) << c.line;
    EXPECT_EQ(e.text, c.text) << c.line;
  }
}

TEST(LbLineDecoder, LinesEndWithCrOrLfAndMayArriveInPieces) {
  // CRLF, a lone CR and a lone LF all end a line. Empty lines and the unknown POWER line give no
  // event.
  const std::string text = "VERSION x\r\n\r\nRECEIVE B4 6D\rSENT OK\nPOWER ON\n\nRECEIVE 7F 59\r\n";
  const std::vector<LbEvent> expected = {
      {Type::Version, {}, "x"},
      {Type::Receive, {0xB4, 0x6D}, ""},
      {Type::SentOk, {}, ""},
      {Type::Receive, {0x7F, 0x59}, ""},
  };
  // The whole text, then pieces of 1, 3 and 7 bytes, so CR and LF and the hex pairs fall across
  // Feed calls; min trims the last piece.
  for (size_t piece : {text.size(), size_t{1}, size_t{3}, size_t{7}}) {
    LbLineDecoder decoder;
    std::vector<LbEvent> events;
    for (size_t at = 0; at < text.size(); at += piece)
      decoder.Feed(text.data() + at, std::min(piece, text.size() - at), events);
    EXPECT_EQ(events, expected) << "pieces of " << piece;
  }
}

// A line of about 100000 characters with no end gives no event, even after its newline arrives.
TEST(LbLineDecoder, AnEndlessLineIsDroppedAndTheNextLineStillCounts) {
  LbLineDecoder decoder;
  std::vector<LbEvent> events;
  std::string junk = "RECEIVE";
  while (junk.size() < 100000) junk += " 00";
  decoder.Feed(junk.data(), junk.size(), events);
  const std::string rest = "\nSENT OK\n";
  decoder.Feed(rest.data(), rest.size(), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, Type::SentOk);
}

// A discard throws away the line begun: its rest must not pass for a line
// of its own, and a discard between lines loses nothing that follows.
TEST(LbLineDecoder, DroppedPartialLineIsSkippedToItsEnd) {
  struct Case {
    const char* name;
    std::string before, after;
    std::vector<LbEvent> expected;
  } cases[] = {
      {"inside a message", "RECEIVE B4 6D", " 00 26\r\nRECEIVE B4 6D 7F 59\r\n", {{Type::Receive, {0xB4, 0x6D, 0x7F, 0x59}, ""}}},
      {"rest looks like a line", "VERSION 1 ", "RECEIVE B4 6D 00 26\nSENT OK\n", {{Type::SentOk, {}, ""}}},
      {"between CR and LF", "RECEIVE B4 6D 00 26\r", "\nSENT OK\n",
       {{Type::Receive, {0xB4, 0x6D, 0x00, 0x26}, ""}, {Type::SentOk, {}, ""}}},
      {"at a line end", "SENT OK\n", "RECEIVE 7F\n", {{Type::SentOk, {}, ""}, {Type::Receive, {0x7F}, ""}}},
  };
  for (const Case& c : cases) {
    LbLineDecoder decoder;
    std::vector<LbEvent> events;
    decoder.Feed(c.before.data(), c.before.size(), events);
    // The drop comes between the two feeds, so the line begun in the first feed is abandoned.
    decoder.DropPartialLine();
    decoder.Feed(c.after.data(), c.after.size(), events);
    // In "rest looks like a line", everything up to the first LF after the drop belongs to the
    // dropped VERSION line. In "between CR and LF", the CR already ended the line, so its event
    // stays.
    EXPECT_EQ(events, c.expected) << c.name;
  }
}

TEST(TcpPortName, HostAndPortDefault1234) {
  struct Case {
    const char* name;
    bool ok;
    const char* host;
    uint16_t port;
  };
  // The port defaults to 1234 and an IPv6 host goes in brackets. A port of 0, above 65535, holding
  // non-digits or overflowing is refused, and so are names without "tcp:".
  const Case cases[] = {
      {"tcp:127.0.0.1:5550", true, "127.0.0.1", 5550},
      {"tcp:layout", true, "layout", 1234},
      {"tcp:layout.local:65535", true, "layout.local", 65535},
      {"tcp:[::1]:99", true, "::1", 99},
      {"tcp:[::1]", true, "::1", 1234},
      {"tcp:", false, "", 0},
      {"tcp::1234", false, "", 0},
      {"tcp:host:", false, "", 0},
      {"tcp:host:0", false, "", 0},
      {"tcp:host:65536", false, "", 0},
      {"tcp:host:12x", false, "", 0},
      {"tcp:host:99999999999999999999", false, "", 0},
      {"tcp:[::1", false, "", 0},
      {"/dev/ttyUSB0", false, "", 0},
      {"COM3", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ParseTcpPortName(c.name, host, port), c.ok) << c.name;
    // Host and port are checked only when the parse succeeds.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.name;
    EXPECT_EQ(port, c.port) << c.name;
  }
}

}  // namespace
}  // namespace ve2
