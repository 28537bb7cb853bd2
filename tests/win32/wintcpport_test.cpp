// LocoNet over TCP on Winsock against a server played by the test on the
// loopback: messages in and out as lines, the discard, the server's
// refusals and its going away.
#include "platform/win32/wintcpport.h"

#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "platform/win32/waitclock.h"

namespace ve2 {
namespace {

class WinTcpPortTest : public ::testing::Test {
 protected:
  WinTcpPortTest() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    int size = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
    name = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    port.SetReceiver([this](const uint8_t* d, size_t n) { received.insert(received.end(), d, d + n); });
    port.SetNotice([this](const std::string& line) { notices.push_back(line); });
    clock.AddSource(&port);
  }
  ~WinTcpPortTest() override {
    port.Close();
    if (server != INVALID_SOCKET) closesocket(server);
    closesocket(listener);
    WSACleanup();
  }
  // Opens the port and takes the connection on the server's side.
  void Connect() {
    port.SetPortName(name);
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    server = accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
  }
  void Send(const std::string& text) { send(server, text.data(), static_cast<int>(text.size()), 0); }
  // Until `count` bytes have been handed on, or 5 seconds.
  bool AwaitReceived(size_t count) {
    return WaitUntil(clock, 5, [&] { return received.size() >= count; });
  }
  // What the server has read, up to its first line end.
  std::string ServerLine() {
    std::string line;
    char c;
    while (recv(server, &c, 1, 0) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

  SOCKET listener;
  SOCKET server = INVALID_SOCKET;
  std::string name;
  WaitClock clock;
  WinTcpPort port;
  std::vector<uint8_t> received;
  std::vector<std::string> notices;
};

TEST_F(WinTcpPortTest, MessagesGoOutAsSendLinesAndComeInFromReceiveLines) {
  Connect();
  const uint8_t message[] = {0xBB, 0x7F, 0x00, 0x3B};
  ASSERT_TRUE(port.Write(message, sizeof message));
  EXPECT_EQ(ServerLine(), "SEND BB 7F 00 3B\r\n");
  // A line in two pieces, the server's other lines around it.
  Send("VERSION LbServer 1.0\r\nSENT OK\r\nRECEIVE BB 7F");
  Send(" 00 3B\r\nRECEIVE B4 3B 7F 0F\n");
  ASSERT_TRUE(AwaitReceived(8));
  EXPECT_EQ(received, (std::vector<uint8_t>{0xBB, 0x7F, 0x00, 0x3B, 0xB4, 0x3B, 0x7F, 0x0F}));
  EXPECT_EQ(notices, (std::vector<std::string>{"VERSION LbServer 1.0"}));
  EXPECT_EQ(port.ErrorText(), "");
}

TEST_F(WinTcpPortTest, DiscardDropsWhatArrivedAndNotHandedOnHalfLinesIncluded) {
  Connect();
  Send("RECEIVE 81 7E\r\nRECEIVE B4 3B");
  // In the socket, not yet taken by a yield.
  ASSERT_EQ(WaitForSingleObject(port.WaitHandle(), 5000), WAIT_OBJECT_0);
  port.DiscardInput();
  Send(" 7F 0F\r\nRECEIVE B4 3B 7F 0F\r\n");
  ASSERT_TRUE(AwaitReceived(4));
  WaitSeconds(clock, 0.2);  // nothing more may follow
  EXPECT_EQ(received, (std::vector<uint8_t>{0xB4, 0x3B, 0x7F, 0x0F}));
}

TEST_F(WinTcpPortTest, RefusedMessageGivesTheServersReason) {
  Connect();
  Send("SENT ERROR bus busy\r\nRECEIVE 81 7E\r\n");
  ASSERT_TRUE(AwaitReceived(2));
  EXPECT_EQ(port.ErrorText(), "bus busy");
  EXPECT_EQ(notices, (std::vector<std::string>{"SENT ERROR bus busy"}));
  // The next message starts without it.
  const uint8_t message[] = {0x81, 0x7E};
  ASSERT_TRUE(port.Write(message, sizeof message));
  EXPECT_EQ(port.ErrorText(), "");
}

TEST_F(WinTcpPortTest, ServerGoingAwayClosesThePortAndEndsTheWait) {
  Connect();
  closesocket(server);
  server = INVALID_SOCKET;
  const double start = clock.Now();
  EXPECT_TRUE(WaitUntil(clock, 30, [&] { return port.Lost(); }));
  EXPECT_LT(clock.Now() - start, 15);
  EXPECT_FALSE(port.IsOpen());
  const uint8_t message[] = {0x81, 0x7E};
  EXPECT_FALSE(port.Write(message, sizeof message));
  // A new connection starts afresh.
  Connect();
  EXPECT_FALSE(port.Lost());
}

TEST_F(WinTcpPortTest, ConnectionThatCannotBeMadeSaysWhy) {
  closesocket(listener);
  listener = INVALID_SOCKET;
  port.SetPortName(name);
  EXPECT_FALSE(port.Open());
  EXPECT_NE(port.ErrorText(), "");
  EXPECT_FALSE(port.IsOpen());

  port.SetPortName("tcp:127.0.0.1:99999");
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.ErrorText(), "Ungültige Adresse tcp:127.0.0.1:99999 (tcp:HOST[:PORT])");
}

}  // namespace
}  // namespace ve2
