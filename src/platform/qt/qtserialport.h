// The serial port on QSerialPort.
#pragma once

#include <QFile>
#include <QSerialPort>

#include "platform/serialport.h"

namespace ve2 {

// Whether a write went out: `queued` is what QSerialPort::write took of
// `size` bytes, `errorAfterFlush` Qt's error once the flush has run. Qt
// also reports a full output queue as a resource error while the bytes
// stay queued and go out later, so only a write error or a short write
// counts as a failure.
bool WriteWentOut(qint64 queued, qint64 size, QSerialPort::SerialPortError errorAfterFlush);

class QtSerialPort : public SerialPort {
 public:
  QtSerialPort();
  QtSerialPort(const QtSerialPort&) = delete;
  QtSerialPort& operator=(const QtSerialPort&) = delete;
  ~QtSerialPort() override;

  void SetPortName(const std::string& name) override;
  bool ApplyLineSettings(const LineSettings& line) override;
  bool Open() override;
  bool IsOpen() const override;
  void Close() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  void DiscardInputAndOutput() override;
  bool Write(const uint8_t* data, size_t size) override;

  // Why the last open or configuration failed, for the user; empty after
  // a new port name or a successful open.
  std::string ErrorText() const override;
  // The device went away under the open port (unplugged adapter, closed
  // pseudo-terminal); until the next open. Qt's error text for it names
  // whatever failed last, often not the cause, so there is none.
  bool Lost() const override { return lost_; }

 private:
  // Writes what the driver takes at once, past Qt's queue; gives how many
  // bytes that was (0 where there is no such way).
  qint64 WriteDirect(const char* bytes, qint64 n);
  void OnReadyRead();
  void OnError(QSerialPort::SerialPortError error);

  QSerialPort port_;
  QFile direct_;           // the open port's descriptor, for WriteDirect
  unsigned session_ = 0;   // counts opens, so a late close hits only its own session
  bool writing_ = false;   // inside Write's flush
  bool lost_ = false;
  std::string name_;       // as given, for the texts; Qt shortens /dev/ names
  std::string reason_;     // of the last failed open or configuration
};

}  // namespace ve2
