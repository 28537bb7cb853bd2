#include "platform/qt/qtserialport.h"

#include <QByteArray>
#include <QString>

namespace ve2 {

bool WriteWentOut(qint64 queued, qint64 size, QSerialPort::SerialPortError errorAfterFlush) {
  return queued == size && errorAfterFlush != QSerialPort::WriteError;
}

QtSerialPort::QtSerialPort() {
  QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] { OnReadyRead(); });
  QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                   [this](QSerialPort::SerialPortError error) { OnError(error); });
}

QtSerialPort::~QtSerialPort() {
  port_.disconnect();
  if (port_.isOpen()) port_.close();
}

void QtSerialPort::SetPortName(const std::string& name) {
  if (!port_.isOpen()) port_.setPortName(QString::fromStdString(name));
}

bool QtSerialPort::ApplyLineSettings() {
  // Each setter stores the value and, on an open port, applies it at once.
  bool ok = port_.setBaudRate(QSerialPort::Baud115200);
  ok = port_.setDataBits(QSerialPort::Data8) && ok;
  ok = port_.setParity(QSerialPort::NoParity) && ok;
  ok = port_.setStopBits(QSerialPort::OneStop) && ok;
  ok = port_.setFlowControl(QSerialPort::NoFlowControl) && ok;
  return ok;
}

bool QtSerialPort::Open() {
  if (port_.isOpen()) return true;
  ++session_;
  lost_ = false;
  return port_.open(QIODevice::ReadWrite);
}

bool QtSerialPort::IsOpen() const { return port_.isOpen(); }

void QtSerialPort::Close() {
  if (port_.isOpen()) port_.close();
}

void QtSerialPort::DiscardInput() {
  // Clears the driver's input queue and what Qt has read but not yet
  // handed on.
  if (port_.isOpen()) port_.clear(QSerialPort::Input);
}

void QtSerialPort::DiscardOutput() {
  if (port_.isOpen()) port_.clear(QSerialPort::Output);
}

bool QtSerialPort::Write(const uint8_t* data, size_t size) {
  if (!port_.isOpen()) return false;
  port_.clearError();
  const qint64 n = static_cast<qint64>(size);
  const qint64 queued = port_.write(reinterpret_cast<const char*>(data), n);
  if (queued == n) {
    // QSerialPort only queues the bytes; hand them to the driver now rather
    // than at the next pass through the event loop.
    writing_ = true;
    port_.flush();
    writing_ = false;
  }
  return WriteWentOut(queued, n, port_.error());
}

std::string QtSerialPort::ErrorText() const {
  if (port_.error() == QSerialPort::NoError) return {};
  return port_.errorString().toStdString();
}

void QtSerialPort::OnError(QSerialPort::SerialPortError error) {
  // A failed write is Write's to report; Qt also calls a full output queue
  // a resource error, and the bytes still go out later.
  if (writing_) return;
  if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) return;
  // The line is gone (unplugged adapter, closed pseudo-terminal). Qt keeps
  // reporting the readable descriptor, which would turn every yield into a
  // spin, or stops reading altogether; closed, the next send fails and its
  // wait ends by its limit. The close is queued because this runs inside
  // Qt's own read handler.
  lost_ = true;
  const unsigned session = session_;
  QMetaObject::invokeMethod(
      &port_, [this, session] { if (session == session_) Close(); }, Qt::QueuedConnection);
}

void QtSerialPort::OnReadyRead() {
  const QByteArray bytes = port_.readAll();
  Deliver(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

}  // namespace ve2
