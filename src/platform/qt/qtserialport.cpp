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
  direct_.close();  // it wrote to the descriptor of the last session
  ++session_;
  lost_ = false;
  return port_.open(QIODevice::ReadWrite);
}

bool QtSerialPort::IsOpen() const { return port_.isOpen(); }

void QtSerialPort::Close() {
  direct_.close();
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

void QtSerialPort::DiscardInputAndOutput() {
  // One call to the driver for both.
  if (port_.isOpen()) port_.clear(QSerialPort::AllDirections);
}

bool QtSerialPort::Write(const uint8_t* data, size_t size) {
  if (!port_.isOpen()) return false;
  port_.clearError();
  const char* bytes = reinterpret_cast<const char*>(data);
  qint64 n = static_cast<qint64>(size);
  // Straight to the driver when nothing waits in Qt's queue before them:
  // QSerialPort::write arms a write notifier for every message and the
  // event loop disarms it again, and each of the two wakes the loop once
  // more. What the driver does not take goes Qt's way, after the rest.
  const qint64 direct = port_.bytesToWrite() == 0 ? WriteDirect(bytes, n) : 0;
  if (direct == n) return true;
  bytes += direct;
  n -= direct;
  const qint64 queued = port_.write(bytes, n);
  if (queued == n) {
    // QSerialPort only queues the bytes; hand them to the driver now rather
    // than at the next pass through the event loop.
    writing_ = true;
    port_.flush();
    writing_ = false;
  }
  return WriteWentOut(queued, n, port_.error());
}

qint64 QtSerialPort::WriteDirect(const char* bytes, qint64 n) {
#ifdef Q_OS_UNIX
  // The port's own descriptor, written without a buffer; Qt keeps it.
  if (!direct_.isOpen() &&
      !direct_.open(static_cast<int>(port_.handle()), QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::DontCloseHandle))
    return 0;
  const qint64 written = direct_.write(bytes, n);
  return written > 0 ? written : 0;
#else
  Q_UNUSED(bytes);
  Q_UNUSED(n);
  return 0;
#endif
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
  // A message or two at a time: a buffer on the stack, no allocation.
  char bytes[512];
  qint64 n;
  while ((n = port_.read(bytes, sizeof bytes)) > 0)
    Deliver(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(n));
}

}  // namespace ve2
