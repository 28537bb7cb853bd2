// The serial port on QSerialPort.
#pragma once

#include <QSerialPort>

#include "platform/serialport.h"

namespace ve2 {

class QtSerialPort : public SerialPort {
 public:
  QtSerialPort();
  QtSerialPort(const QtSerialPort&) = delete;
  QtSerialPort& operator=(const QtSerialPort&) = delete;
  ~QtSerialPort() override;

  void SetPortName(const std::string& name) override;
  bool ApplyLineSettings() override;
  bool Open() override;
  bool IsOpen() const override;
  void Close() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  bool Write(const uint8_t* data, size_t size) override;

  // Qt's text of the last failure, for diagnostics.
  std::string ErrorText() const;

 private:
  void OnReadyRead();
  void OnError(QSerialPort::SerialPortError error);

  QSerialPort port_;
  unsigned session_ = 0;   // counts opens, so a late close hits only its own session
  bool writing_ = false;   // inside Write's flush
};

}  // namespace ve2
