// The serial port as the LocoNet link needs it: fixed line settings, raw
// bytes both ways, received bytes handed to one receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace ve2 {

// Rate and handshake of the line; always no parity, 8 data bits, 1 stop bit.
struct LineSettings {
  int32_t baud = 115200;
  bool rtscts = false;  // RTS/CTS hardware handshake
  bool operator==(const LineSettings&) const = default;
};

class SerialPort {
 public:
  using Receiver = std::function<void(const uint8_t* data, size_t size)>;

  virtual ~SerialPort() = default;

  // The port that Open() opens; only while closed.
  virtual void SetPortName(const std::string& name) = 0;
  // The rate and handshake given, no parity, 8 data bits, 1 stop bit;
  // applied at once when open, or on Open() when closed. False on failure.
  virtual bool ApplyLineSettings(const LineSettings& line) = 0;
  virtual bool Open() = 0;
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
  // Throw away everything received that the receiver has not been given
  // yet, wherever it waits (the driver, the toolkit, a line begun), so
  // that nothing from before can pass for the answer to what is sent next.
  virtual void DiscardInput() = 0;
  // Throw away bytes not yet sent.
  virtual void DiscardOutput() = 0;
  // Both, input first; a port may do it in one step.
  virtual void DiscardInputAndOutput() {
    DiscardInput();
    DiscardOutput();
  }
  // Writes the bytes in one piece; false when the port is closed or the
  // write fails.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // The reason of the last failure (opening, or a message the line
  // refused), for the user; empty when there is none.
  virtual std::string ErrorText() const { return {}; }
  // The line went away under the open port (adapter unplugged).
  virtual bool Lost() const { return false; }

  // Every received byte goes to the receiver, in order, during a yield.
  void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }

 protected:
  void Deliver(const uint8_t* data, size_t size) {
    if (receiver_ && size > 0) receiver_(data, size);
  }

 private:
  Receiver receiver_;
};

}  // namespace ve2
