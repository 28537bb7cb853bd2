#include "platform/qt/tcpport.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace ve2 {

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
    error_ = "Ungültige Adresse " + name_ + " (tcp:HOST[:PORT])";
    return false;
  }
  socket_.connectToHost(QString::fromStdString(host), port);
  if (!socket_.waitForConnected(kConnectMs)) {
    error_ = socket_.errorString().toStdString();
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
