#include "platform/win32/wintcpport.h"

#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/platformtexts.h"
#include "platform/win32/systemtext.h"

namespace ve2 {

// A lookup under way, shared by the port that waits for it and the thread
// that does it: whichever ends last frees it.
struct WinTcpPort::Lookup {
  Lookup() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Lookup() {
    if (found) freeaddrinfo(found);
    if (done) CloseHandle(done);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  Resolve resolve;
  std::string host, service;
  HANDLE done;  // set once error and found hold the answer
  int error = 0;
  addrinfo* found = nullptr;
};

DWORD WINAPI WinTcpPort::RunLookup(void* parameter) {
  auto* shared = static_cast<std::shared_ptr<Lookup>*>(parameter);
  std::shared_ptr<Lookup> lookup = std::move(*shared);
  delete shared;
  // Winsock stays up for this thread even when the port that started it
  // has gone with its own WSAStartup.
  WSADATA data;
  const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  lookup->error = lookup->resolve(lookup->host.c_str(), lookup->service.c_str(), &hints, &lookup->found);
  SetEvent(lookup->done);
  lookup.reset();
  if (started) WSACleanup();
  return 0;
}

namespace {

int SystemResolve(const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
  return getaddrinfo(host, service, hints, found);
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

WinTcpPort::Waited WinTcpPort::Await(HANDLE event, std::chrono::steady_clock::time_point deadline) const {
  const HANDLE wake = stopClock_ ? stopClock_->WakeHandle() : nullptr;
  for (;;) {
    if (StopRequested()) return Waited::Stopped;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const HANDLE handles[2] = {event, wake};
    const DWORD r = WaitForMultipleObjects(wake ? 2 : 1, handles, FALSE, left > 0 ? static_cast<DWORD>(left) : 0);
    if (r == WAIT_OBJECT_0) return Waited::Done;
    if (r != WAIT_OBJECT_0 + 1) return Waited::Late;
    // Woken: by a stop request, seen above.
  }
}

bool WinTcpPort::Open() {
  if (IsOpen()) return true;
  error_.clear();
  lost_ = false;
  decoder_.Reset();
  std::string host;
  uint16_t port = 0;
  if (!ParseTcpPortName(name_, host, port)) {
    error_ = PlatformT(PlatformText::TcpBadAddress, {name_});
    return false;
  }
  // The name's lookup and the connect together within the limit, and a stop
  // request ends both at once. getaddrinfo cannot be given either, so it
  // runs on a thread that nobody waits for: a name server that never
  // answers holds neither the update nor the program's end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMs);
  const std::string seconds = std::to_string(kConnectMs / 1000);
  auto lookup = std::make_shared<Lookup>();
  lookup->resolve = resolve_ ? resolve_ : SystemResolve;
  lookup->host = host;
  lookup->service = std::to_string(port);
  if (!lookup->done) {
    error_ = SystemMessage(GetLastError());
    return false;
  }
  auto* handed = new std::shared_ptr<Lookup>(lookup);
  if (HANDLE thread = CreateThread(nullptr, 0, RunLookup, handed, 0, nullptr)) {
    CloseHandle(thread);
  } else {
    error_ = SystemMessage(GetLastError());
    delete handed;
    return false;
  }
  switch (Await(lookup->done, deadline)) {
    case Waited::Done:
      break;
    case Waited::Late:
      error_ = PlatformT(PlatformText::TcpNameTimeout, {host, seconds});
      return false;
    case Waited::Stopped:
      error_ = PlatformT(PlatformText::TcpCancelled);
      return false;
  }
  if (lookup->error != 0) {
    error_ = SystemMessage(static_cast<DWORD>(lookup->error));
    return false;
  }
  // Every address the name gives, within what is left of the limit.
  int error = WSAEHOSTUNREACH;
  Waited waited = Waited::Done;
  for (addrinfo* a = lookup->found; a && socket_ == INVALID_SOCKET && waited == Waited::Done; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      error = WSAGetLastError();
      continue;
    }
    WSAResetEvent(event_);
    WSAEventSelect(s, event_, FD_CONNECT);  // also makes the socket non-blocking
    error = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 ? 0 : WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      waited = Await(event_, deadline);
      WSANETWORKEVENTS happened{};
      if (waited == Waited::Done && WSAEnumNetworkEvents(s, event_, &happened) == 0)
        error = (happened.lNetworkEvents & FD_CONNECT) ? happened.iErrorCode[FD_CONNECT_BIT] : WSAECONNREFUSED;
      if (waited == Waited::Done && error == 0) {
        // Wine reports a refused connect as FD_CONNECT without its code:
        // only a peer proves the connection.
        sockaddr_storage peer{};
        int size = sizeof peer;
        if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
          int code = 0;
          int codeSize = sizeof code;
          getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &codeSize);
          error = code ? code : WSAECONNREFUSED;
        }
      }
    }
    if (error == 0 && waited == Waited::Done)
      socket_ = s;
    else
      closesocket(s);
  }
  if (!IsOpen()) {
    if (waited == Waited::Stopped)
      error_ = PlatformT(PlatformText::TcpCancelled);
    else if (waited == Waited::Late)
      error_ = PlatformT(PlatformText::TcpConnectTimeout, {host + ":" + std::to_string(port), seconds});
    else
      error_ = SystemMessage(static_cast<DWORD>(error));
    WSAResetEvent(event_);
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
