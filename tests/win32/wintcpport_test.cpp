// LocoNet over TCP on Winsock against a server played by the test on the
// loopback: messages in and out as lines, the discard, the server's
// refusals and its going away; the name's lookup and the connect under one
// limit that a stop request cuts short.
#include "platform/win32/wintcpport.h"

#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// A listener whose queue is full: a connect to it waits until its limit.
class FullListener {
 public:
  FullListener() {
    listen_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_, 0);
    int size = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    // Never accepted: they fill the queue.
    for (SOCKET& s : fillers_) {
      s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      u_long nonBlocking = 1;
      ioctlsocket(s, FIONBIO, &nonBlocking);
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    Sleep(100);
  }
  ~FullListener() {
    for (SOCKET s : fillers_) closesocket(s);
    closesocket(listen_);
  }
  uint16_t Port() const { return port_; }

 private:
  SOCKET listen_;
  SOCKET fillers_[3];
  uint16_t port_ = 0;
};

// A name server played by the test: each lookup answers 127.0.0.1 after
// its delay, or never until the test ends. What the lookup's thread uses
// lives as long as that thread.
class NameServer {
 public:
  ~NameServer() { SetEvent(release_->handle); }
  WinTcpPort::Resolve Answering(std::optional<DWORD> delayMs) {
    return [delayMs, release = release_, asked = asked_](const char*, const char* service, const addrinfo* hints,
                                                        addrinfo** found) {
      ++*asked;
      WaitForSingleObject(release->handle, delayMs.value_or(INFINITE));
      return getaddrinfo("127.0.0.1", service, hints, found);
    };
  }
  int Asked() const { return *asked_; }

 private:
  struct Event {
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
  };
  std::shared_ptr<Event> release_ = std::make_shared<Event>();
  std::shared_ptr<std::atomic<int>> asked_ = std::make_shared<std::atomic<int>>(0);
};

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The lookup and the connect share one limit of 3 s; a stop request ends
// either at once. "never": a name server that does not answer.
TEST(WinTcpPortConnect, LookupAndConnectShareTheLimitAndEndAtAStopRequest) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  struct Case {
    const char* name;
    std::optional<DWORD> lookupMs;  // none: never answers
    bool fullServer;                // else one that accepts
    std::optional<DWORD> stopMs;    // a stop request this long after the start
    bool opens;
    const char* error;  // with {PORT} for the server's port
    double minSeconds, maxSeconds;
  } cases[] = {
      {"a lookup that never answers", std::nullopt, false, std::nullopt, false,
       "Name zentrale.example nicht aufgelöst in 3 s", 2.9, 5},
      {"a stop request in the lookup", std::nullopt, false, 300, false, "Verbindungsaufbau abgebrochen", 0.25, 1.3},
      {"a connect that does not come", 0, true, std::nullopt, false, "Keine Verbindung zu zentrale.example:{PORT} in 3 s",
       2.9, 5},
      {"a stop request in the connect", 0, true, 300, false, "Verbindungsaufbau abgebrochen", 0.25, 1.3},
      {"a slow lookup leaves the connect the rest", 2500, true, std::nullopt, false,
       "Keine Verbindung zu zentrale.example:{PORT} in 3 s", 2.9, 5},
      {"a slow lookup within the limit", 1500, false, std::nullopt, true, "", 1.4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameServer names;
    std::optional<FullListener> full;
    SOCKET accepting = INVALID_SOCKET;
    uint16_t serverPort = 0;
    if (c.fullServer) {
      full.emplace();
      serverPort = full->Port();
    } else {
      accepting = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(accepting, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      listen(accepting, 1);
      int size = sizeof addr;
      getsockname(accepting, reinterpret_cast<sockaddr*>(&addr), &size);
      serverPort = ntohs(addr.sin_port);
    }
    WaitClock clock;
    WinTcpPort port;
    port.WatchStop(&clock);
    port.SetResolve(names.Answering(c.lookupMs));
    port.SetPortName("tcp:zentrale.example:" + std::to_string(serverPort));
    std::thread stopper;
    if (c.stopMs) {
      stopper = std::thread([&clock, ms = *c.stopMs] {
        Sleep(ms);
        clock.RequestStop();
        clock.Wake();
      });
    }
    const auto t0 = std::chrono::steady_clock::now();
    const bool opened = port.Open();
    const double seconds = SecondsSince(t0);
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(opened, c.opens) << port.ErrorText();
    EXPECT_EQ(port.IsOpen(), c.opens);
    std::string error = c.error;
    if (const size_t at = error.find("{PORT}"); at != std::string::npos)
      error.replace(at, 6, std::to_string(serverPort));
    EXPECT_EQ(port.ErrorText(), error);
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
    EXPECT_EQ(names.Asked(), 1);
    port.Close();
    if (accepting != INVALID_SOCKET) closesocket(accepting);
  }
  WSACleanup();
}

// The lookup's thread is nobody's to wait for: the port may be long gone,
// Winsock's last user included, when the name server answers.
TEST(WinTcpPortConnect, ALookupThatAnswersAfterThePortHasGoneHarmsNothing) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    WaitClock clock;
    WinTcpPort port;
    port.WatchStop(&clock);
    port.SetResolve([release, done, answered](const char*, const char* service, const addrinfo* hints,
                                              addrinfo** found) {
      WaitForSingleObject(release, INFINITE);
      const int e = getaddrinfo("127.0.0.1", service, hints, found);
      *answered = e == 0;
      SetEvent(done);
      return e;
    });
    port.SetPortName("tcp:zentrale.example:1234");
    std::thread stopper([&clock] {
      Sleep(100);
      clock.RequestStop();
      clock.Wake();
    });
    EXPECT_FALSE(port.Open());
    stopper.join();
  }
  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(*answered) << "Winsock went away under the lookup";
  Sleep(100);  // the lookup's thread frees what it found
  CloseHandle(release);
  CloseHandle(done);
}

}  // namespace
}  // namespace ve2
