#include "platform/qt/tcpport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QCoreApplication>
#include <QTimer>
#include <QString>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platformtexts.h"

namespace ve2 {

// The result of a name's lookup, for the port that waits and the thread
// that looks it up, whichever goes first.
struct TcpPort::Lookup {
  std::mutex mu;
  bool done = false;
  QList<QHostAddress> addresses;
  std::string error;
};

TcpPort::TcpPort() {
  QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { OnReadyRead(); });
  QObject::connect(&socket_, &QTcpSocket::disconnected, &socket_, [this] {
    // The server went away: the next send fails and its wait ends by its
    // limit; the socket reports nothing more, so no yield spins.
    if (closing_) return;
    lost_ = true;
    if (error_.empty()) error_ = socket_.errorString().toStdString();
  });
}

TcpPort::~TcpPort() {
  socket_.disconnect();
  socket_.abort();
}

void TcpPort::SetPortName(const std::string& name) {
  if (!IsOpen()) name_ = name;
}

bool TcpPort::Open() {
  if (IsOpen()) return true;
  error_.clear();
  lost_ = false;
  decoder_.Reset();
  Close();
  std::string host;
  uint16_t port = 0;
  if (!ParseTcpPortName(name_, host, port)) {
    error_ = PlatformT(PlatformText::TcpBadAddress, {name_});
    return false;
  }
  // The name's lookup and the connect together within the limit, and a stop
  // request ends both at once. The lookup runs on a thread of its own that
  // nobody waits for: a name server that never answers holds neither the
  // update nor the program's end (Qt's own lookups are waited for there).
  auto lookup = std::make_shared<Lookup>();
  QHostAddress address;
  if (address.setAddress(QString::fromStdString(host))) {
    lookup->done = true;
    lookup->addresses = {address};
  } else {
    std::thread([lookup, name = QString::fromStdString(host)] {
      const QHostInfo info = QHostInfo::fromName(name);
      std::lock_guard lock(lookup->mu);
      lookup->addresses = info.addresses();
      lookup->error = info.errorString().toStdString();
      lookup->done = true;
    }).detach();
  }
  bool failed = false, timedOut = false, connecting = false;
  QTimer limit;  // ends the wait at the limit
  limit.setSingleShot(true);
  limit.setTimerType(Qt::PreciseTimer);
  QObject::connect(&limit, &QTimer::timeout, &limit, [&timedOut] { timedOut = true; });
  limit.start(kConnectMs);
  QTimer poll;  // looks at the lookup now and then while it runs
  poll.start(kLookupPollMs);
  const auto watch = QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &socket_, [&failed] { failed = true; });
  while (socket_.state() != QAbstractSocket::ConnectedState && !failed && !timedOut && !(stop_ && stop_())) {
    if (!connecting) {
      std::lock_guard lock(lookup->mu);
      if (lookup->done) {
        if (lookup->addresses.isEmpty()) {
          error_ = lookup->error;
          return false;
        }
        connecting = true;
        poll.stop();
        socket_.connectToHost(lookup->addresses.constFirst(), port);
        continue;
      }
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QObject::disconnect(watch);
  if (socket_.state() != QAbstractSocket::ConnectedState) {
    if (failed)
      error_ = socket_.errorString().toStdString();
    else if (stop_ && stop_())
      error_ = PlatformT(PlatformText::TcpCancelled);
    else if (!connecting)
      error_ = PlatformT(PlatformText::TcpNameTimeout, {host, std::to_string(kConnectMs / 1000)});
    else
      error_ = PlatformT(PlatformText::TcpConnectTimeout, {host + ":" + std::to_string(port), std::to_string(kConnectMs / 1000)});
    socket_.abort();
    return false;
  }
  // Messages are short and each waits for its answer.
  socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return true;
}

bool TcpPort::IsOpen() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void TcpPort::Close() {
  // abort() reports the end of the connection at once; that is no loss.
  closing_ = true;
  socket_.abort();
  closing_ = false;
  decoder_.Reset();
}

void TcpPort::DiscardInput() {
  if (!IsOpen()) return;
  // Everything that arrived and was not handed on: Qt reads the socket only
  // in the event loop, so what the system holds is fetched first; a line
  // begun goes too. The server's other lines still count.
  discarding_ = true;
  socket_.waitForReadyRead(0);
  discarding_ = false;
  Take(socket_.readAll(), false);
  decoder_.DropPartialLine();
}

bool TcpPort::Write(const uint8_t* data, size_t size) {
  if (!IsOpen()) return false;
  // A refusal of an earlier message is no reason for this one's failure.
  error_.clear();
  const std::string line = LbSendLine(data, size);
  const qint64 n = static_cast<qint64>(line.size());
  if (socket_.write(line.data(), n) != n) {
    error_ = socket_.errorString().toStdString();
    return false;
  }
  socket_.flush();
  return true;
}

void TcpPort::OnReadyRead() { Take(socket_.readAll(), !discarding_); }

void TcpPort::Take(const QByteArray& bytes, bool deliver) {
  std::vector<LbEvent> events;
  decoder_.Feed(bytes.constData(), static_cast<size_t>(bytes.size()), events);
  TakeLbEvents(
      events, deliver, [this](const uint8_t* data, size_t size) { Deliver(data, size); }, error_, notice_);
}

}  // namespace ve2
