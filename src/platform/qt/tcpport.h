// LocoNet over TCP as a serial port: each message goes out as a SEND line,
// every RECEIVE line of the server comes in as the bytes of its message.
#pragma once

#include <QTcpSocket>
#include <functional>
#include <string>

#include "platform/lbserver.h"
#include "platform/serialport.h"

namespace ve2 {

class TcpPort : public SerialPort {
 public:
  // Lines of the server worth showing in a trace (VERSION, SENT ERROR).
  using Notice = std::function<void(const std::string& line)>;

  TcpPort();
  TcpPort(const TcpPort&) = delete;
  TcpPort& operator=(const TcpPort&) = delete;
  ~TcpPort() override;

  // "tcp:HOST[:PORT]"
  void SetPortName(const std::string& name) override;
  // There are no line settings on a TCP connection.
  bool ApplyLineSettings(const LineSettings&) override { return true; }  // no line to set
  // Looks the name up and connects, waiting at most kConnectMs together.
  bool Open() override;
  bool IsOpen() const override;
  void Close() override;
  void DiscardInput() override;
  void DiscardOutput() override {}
  bool Write(const uint8_t* data, size_t size) override;

  // Why the connection failed, or the server's reason for refusing the
  // last message; empty when neither.
  std::string ErrorText() const override { return error_; }
  // The server closed the connection under the open port; until the next open.
  bool Lost() const override { return lost_; }
  void SetNotice(Notice notice) { notice_ = std::move(notice); }
  // Asked while the connect waits: true ends it at once (a stop request).
  void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

  static constexpr int kConnectMs = 3000;
  static constexpr int kLookupPollMs = 50;

 private:
  struct Lookup;
  void OnReadyRead();
  // Hands on the received messages; with deliver false, only notes the
  // server's other lines.
  void Take(const QByteArray& bytes, bool deliver);

  QTcpSocket socket_;
  std::string name_;
  std::string error_;
  LbLineDecoder decoder_;
  Notice notice_;
  std::function<bool()> stop_;
  bool lost_ = false;
  bool closing_ = false;  // inside Close
  bool discarding_ = false;  // inside DiscardInput: nothing is handed on
};

}  // namespace ve2
