#include "platform/qt/qtserialport.h"

#include <QByteArray>
#include <QString>

#include "platform/platformtexts.h"
#include "platform/portinfo.h"

#ifdef __linux__
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ve2 {
namespace {

// Qt reports a port held by another program as a permission error too;
// on Linux the device's own access rights tell the two apart, and its
// group is the one the user must join.
std::string OpenFailureText(const QSerialPort& port, const std::string& name) {
  const std::string system = port.errorString().toStdString();
  switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
      return PortFailureText(PortFailure::NotFound, name, system, std::nullopt);
    case QSerialPort::PermissionError: {
#ifdef __linux__
      const std::string path = name.starts_with('/') ? name : "/dev/" + name;
      if (access(path.c_str(), R_OK | W_OK) == 0)
        return PortFailureText(PortFailure::Busy, name, system, std::nullopt);
      std::string group;
      struct stat st {};
      if (stat(path.c_str(), &st) == 0)
        if (const struct group* g = getgrgid(st.st_gid)) group = g->gr_name;
      return PortFailureText(PortFailure::Permission, name, system, group);
#else
      return PortFailureText(PortFailure::Permission, name, system, std::nullopt);
#endif
    }
    default:
      return PortFailureText(PortFailure::Other, name, system, std::nullopt);
  }
}

}  // namespace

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
  reason_.clear();
  if (port_.isOpen()) return;
  name_ = name;
  port_.setPortName(QString::fromStdString(name));
}

bool QtSerialPort::ApplyLineSettings(const LineSettings& line) {
  // Each setter stores the value and, on an open port, applies it at once.
  bool ok = line.baud > 0 && port_.setBaudRate(line.baud);
  ok = port_.setDataBits(QSerialPort::Data8) && ok;
  ok = port_.setParity(QSerialPort::NoParity) && ok;
  ok = port_.setStopBits(QSerialPort::OneStop) && ok;
  ok = port_.setFlowControl(line.rtscts ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl) && ok;
  if (!ok) {
    const std::string system = line.baud > 0 ? port_.errorString().toStdString() : std::string();
    reason_ = PortFailureText(PortFailure::Settings, name_, system, std::nullopt) + ": " +
              PlatformT(PlatformText::LineRate, {std::to_string(line.baud), line.rtscts ? ", RTS/CTS" : ""});
  }
  return ok;
}

bool QtSerialPort::Open() {
  if (port_.isOpen()) return true;
  direct_.close();  // it wrote to the descriptor of the last session
  ++session_;
  lost_ = false;
  reason_.clear();
  if (port_.open(QIODevice::ReadWrite)) return true;
  reason_ = OpenFailureText(port_, name_);
  return false;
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

std::string QtSerialPort::ErrorText() const { return reason_; }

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
