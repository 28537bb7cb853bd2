#include "platform/win32/wintcpport.h"

#include <ws2tcpip.h>

#include <chrono>
#include <vector>

#include "platform/win32/systemtext.h"

namespace ve2 {
namespace {

// A connect under way, waited for until `deadline`; 0 when connected, else
// the reason's code.
int AwaitConnect(SOCKET s, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const long ms = left.count() > 0 ? static_cast<long>(left.count()) : 0;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int n = select(0, nullptr, &writable, &failed, &tv);
  if (n == 0) return WSAETIMEDOUT;
  if (n == SOCKET_ERROR) return WSAGetLastError();
  if (FD_ISSET(s, &failed)) {
    int error = 0;
    int size = sizeof error;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    return error ? error : WSAECONNREFUSED;
  }
  return 0;
}

}  // namespace

WinTcpPort::WinTcpPort() : event_(WSACreateEvent()) {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinTcpPort::~WinTcpPort() {
  Close();
  WSACloseEvent(event_);
  if (started_) WSACleanup();
}

void WinTcpPort::SetPortName(const std::string& name) {
  if (!IsOpen()) name_ = name;
}

bool WinTcpPort::Open() {
  if (IsOpen()) return true;
  error_.clear();
  lost_ = false;
  decoder_.Reset();
  std::string host;
  uint16_t port = 0;
  if (!ParseTcpPortName(name_, host, port)) {
    error_ = "Ungültige Adresse " + name_ + " (tcp:HOST[:PORT])";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (const int e = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); e != 0) {
    error_ = SystemMessage(static_cast<DWORD>(e));
    return false;
  }
  // Every address the name gives, within one time limit for all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMs);
  int error = WSAEHOSTUNREACH;
  for (addrinfo* a = found; a && socket_ == INVALID_SOCKET; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      error = WSAGetLastError();
      continue;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    error = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 ? 0 : WSAGetLastError();
    if (error == WSAEWOULDBLOCK) error = AwaitConnect(s, deadline);
    if (error == 0) {
      socket_ = s;
    } else {
      closesocket(s);
      if (error == WSAETIMEDOUT) break;
    }
  }
  freeaddrinfo(found);
  if (!IsOpen()) {
    error_ = SystemMessage(static_cast<DWORD>(error));
    return false;
  }
  // Messages are short and each waits for its answer.
  BOOL noDelay = TRUE;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  WSAResetEvent(event_);
  WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE);
  return true;
}

void WinTcpPort::Close() {
  if (IsOpen()) {
    WSAEventSelect(socket_, event_, 0);
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  WSAResetEvent(event_);
  decoder_.Reset();
}

bool WinTcpPort::Take(bool deliver) {
  bool any = false;
  char bytes[4096];
  std::vector<LbEvent> events;
  while (IsOpen()) {
    const int n = recv(socket_, bytes, sizeof bytes, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) break;
    if (n <= 0) {
      // The server went away: closed, the next send fails and its wait
      // ends by its limit.
      if (n < 0 && error_.empty()) error_ = SystemMessage(static_cast<DWORD>(WSAGetLastError()));
      lost_ = true;
      Close();
      break;
    }
    events.clear();
    decoder_.Feed(bytes, static_cast<size_t>(n), events);
    const auto hand = [this](const uint8_t* data, size_t size) { Deliver(data, size); };
    if (TakeLbEvents(events, deliver, hand, error_, notice_)) any = true;
  }
  return any;
}

bool WinTcpPort::Poll() {
  if (!IsOpen()) return false;
  WSANETWORKEVENTS happened{};
  WSAEnumNetworkEvents(socket_, event_, &happened);  // also resets the event
  // A connection that ended is news for the wait too.
  return Take(true) || !IsOpen();
}

void WinTcpPort::DiscardInput() {
  if (!IsOpen()) return;
  Take(false);
  // Half a line received is part of what is thrown away, and so is its
  // rest when it comes.
  decoder_.DropPartialLine();
}

bool WinTcpPort::Write(const uint8_t* data, size_t size) {
  if (!IsOpen()) return false;
  // A refusal of an earlier message is no reason for this one's failure.
  error_.clear();
  const std::string line = LbSendLine(data, size);
  size_t sent = 0;
  while (sent < line.size()) {
    const int n = send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      error_ = SystemMessage(static_cast<DWORD>(error));
      return false;
    }
    // A full send buffer: wait until there is room, but not for ever.
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    timeval tv{kConnectMs / 1000, 0};
    if (select(0, nullptr, &writable, nullptr, &tv) <= 0) {
      error_ = SystemMessage(WSAETIMEDOUT);
      return false;
    }
  }
  return true;
}

}  // namespace ve2
