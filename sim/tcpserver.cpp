/*
 * Runs the simulated device behind a LocoNet-over-TCP line protocol on the loopback address, one
 * client at a time. Run loops on poll. It takes the bytes the device has due by the elapsed
 * monotonic time, and Client::Wire cuts them into messages, turns each into a line and confirms
 * sends whose echo came back. Then the pending text is flushed. Client bytes go through the line
 * decoder; each SEND is either refused by a SentError, or handed to the device and remembered
 * until its echo. The device's records feed both the log and the vanish count.
 */
#include "sim/tcpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "platform/lbserver.h"

#include "sim/monotonic.h"

namespace ve2::sim {
namespace {

// Time, then '>' for the program's messages and '<' for the device's, the bytes in hex, and the
// kind for the program's messages only.
void LogRecord(std::FILE* log, const Record& r) {
  std::fprintf(log, "%10.4f %s", r.time, r.fromProgram ? ">" : "<");
  for (uint8_t b : r.bytes) std::fprintf(log, " %02X", b);
  if (r.fromProgram) std::fprintf(log, "  %s", KindName(r.kind));
  std::fprintf(log, "\n");
}

// Size of the LocoNet message starting at bytes[0] by its opcode; 0 when
// bytes[0] starts no message.
size_t MessageSize(const std::vector<uint8_t>& bytes) {
  const uint8_t op = bytes[0];
  if (!(op & 0x80)) return 0;
  switch (op & 0x60) {
    case 0x00: return 2;
    case 0x20: return 4;
    case 0x40: return 6;
    default: break;
  }
  if (bytes.size() < 2) return SIZE_MAX;  // the count is still to come
  return bytes[1] >= 2 ? bytes[1] : 0;
}

// One connection: what the device put on the bus, cut into messages.
struct Client {
  int fd = -1;
  std::string out;                             // lines not yet written
  std::vector<uint8_t> wire;                   // bus bytes not yet a whole message
  // Only the front is ever compared, so echoes are matched in the order of sending.
  std::deque<std::vector<uint8_t>> unechoed;  // sent, echo still to come
  LbLineDecoder decoder;

  void Wire(const std::vector<uint8_t>& bytes) {
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    while (!wire.empty()) {
      const size_t size = MessageSize(wire);
      if (size == 0) {
        // Dropping a single byte resynchronises on the next byte with the high bit set.
        wire.erase(wire.begin());  // not a message start: noise on the bus
        continue;
      }
      // An incomplete message stays in wire until more bytes come.
      if (size == SIZE_MAX || size > wire.size()) return;
      const std::vector<uint8_t> msg(wire.begin(), wire.begin() + static_cast<long>(size));
      wire.erase(wire.begin(), wire.begin() + static_cast<long>(size));
      out += LbReceiveLine(msg.data(), msg.size());
      // The server confirms a send once its message is back from the bus.
      if (!unechoed.empty() && unechoed.front() == msg) {
        unechoed.pop_front();
        out += "SENT OK\r\n";
      }
    }
  }

  // False when the connection is gone.
  bool Flush() {
    while (!out.empty()) {
      const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A return of 0, or an error other than EAGAIN, means the connection is gone. EAGAIN on
        // the nonblocking socket keeps the rest of out for the next round.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      }
    }
    return true;
  }
};

}  // namespace

TcpServer::~TcpServer() {
  if (listen_ >= 0) close(listen_);
}

bool TcpServer::Open(uint16_t port, std::string& error) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  // Lets a restarted server bind the same port again while old connections linger.
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 4) != 0) {
    error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  // Reads back the bound port, which the kernel picked when port was 0.
  getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return true;
}

void TcpServer::Run(Device& device, const volatile std::sig_atomic_t& stop, std::FILE* log, long vanishAfter,
                    const std::vector<SentError>& refusals) {
  const double start = Monotonic();
  // One counter per refusal, so two refusals of the same kind count independently.
  std::vector<int> seen(refusals.size(), 0);  // messages of each refusal's kind so far
  // The reason when a refusal names this message, else null.
  auto refused = [&](const std::vector<uint8_t>& msg) -> const std::string* {
    const Kind kind = device.KindOf(msg);
    const std::string* reason = nullptr;
    for (size_t i = 0; i < refusals.size(); ++i) {
      if (refusals[i].kind != kind) continue;
      ++seen[i];
      // Every matching refusal counts the message, but the first whose nth fits gives the reason.
      // With nth 2, only the second message of that kind is refused.
      if (!reason && (refusals[i].nth == 0 || refusals[i].nth == seen[i])) reason = &refusals[i].reason;
    }
    return reason;
  };
  long fromProgram = 0;
  // Index of the first record not yet counted toward vanishAfter.
  size_t counted = 0;
  size_t logged = 0;
  std::vector<uint8_t> due;
  std::vector<LbEvent> events;
  Client client;
  char buf[4096];

  auto flushLog = [&] {
    if (!log) return;
    const auto& records = device.records();
    for (; logged < records.size(); ++logged) LogRecord(log, records[logged]);
    std::fflush(log);
  };
  auto drop = [&] {
    close(client.fd);
    client = Client{};
  };

  while (!stop) {
    if (client.fd < 0) {
      // The bus runs on without a client; what it carries is lost.
      due.clear();
      device.TakeDue(Monotonic() - start, due);
      flushLog();
      pollfd pfd{listen_, POLLIN, 0};
      // A 200 ms wait lets the loop see stop at least that often.
      if (poll(&pfd, 1, 200) <= 0) continue;
      client.fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client.fd < 0) continue;
      const int one = 1;
      setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      client.out = "VERSION ve2sim LocoNet over TCP\r\n";
    }

    due.clear();
    device.TakeDue(Monotonic() - start, due);
    client.Wire(due);
    flushLog();
    if (!client.Flush()) {
      drop();
      continue;
    }
    // Nobody reads for a long time: what the device said is lost.
    if (client.out.size() > 1 << 20) client.out.clear();

    int timeout = 200;
    if (!client.out.empty()) {
      timeout = 5;
    } else {
      // Sleeps until the device next has something due, at most 200 ms. A wait of 0.0123 s gives
      // ceil(12.3) = 13 ms. Pending text instead polls every 5 ms so Flush retries soon.
      const double wait = device.NextDue() - (Monotonic() - start);
      if (wait < 0.2) timeout = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));
    }
    pollfd pfd{client.fd, POLLIN, 0};
    const int r = poll(&pfd, 1, timeout);
    if (r <= 0) continue;
    const ssize_t n = recv(client.fd, buf, sizeof buf, 0);
    // EINTR from a signal only returns to the top of the loop, where stop is checked.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      drop();  // the client went: wait for the next
      continue;
    }
    if (n < 0) continue;
    events.clear();
    client.decoder.Feed(buf, static_cast<size_t>(n), events);
    for (const LbEvent& e : events) {
      if (e.type != LbEvent::Type::Send) continue;
      if (const std::string* reason = refused(e.bytes)) {
        client.out += "SENT ERROR " + *reason + "\r\n";
        if (log) {
          std::fprintf(log, "%10.4f SENT ERROR %s\n", Monotonic() - start, reason->c_str());
          std::fflush(log);
        }
        continue;
      }
      device.FromProgram(e.bytes.data(), e.bytes.size(), Monotonic() - start);
      client.unechoed.push_back(e.bytes);
      // Keeps at most 64 sends awaiting an echo. The oldest is dropped, and its SENT OK never
      // comes.
      if (client.unechoed.size() > 64) client.unechoed.pop_front();
      if (vanishAfter <= 0) continue;
      const auto& records = device.records();
      // Only new records are counted, and only the program's, since records also hold the device's
      // messages.
      for (; counted < records.size(); ++counted) fromProgram += records[counted].fromProgram ? 1 : 0;
      if (fromProgram >= vanishAfter) {
        flushLog();
        if (log) {
          std::fprintf(log, "vanished after %ld messages of the program\n", fromProgram);
          std::fflush(log);
        }
        drop();
        // With the listening socket closed as well, a new connection is refused.
        close(listen_);
        listen_ = -1;
        return;
      }
    }
  }
  if (client.fd >= 0) close(client.fd);
}

}  // namespace ve2::sim
