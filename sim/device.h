// The simulated device: the LocoNet interface that echoes every message of
// the program, and the command station behind it with its option store and
// the boot loaders of its two processors. Plain C++, driven by time stamps,
// so that it runs in-process on a virtual clock or behind a pseudo-terminal.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace ve2::sim {

// What a message of the program asks for.
enum class Kind {
  SoRead,
  SoWrite,
  KpuEnter1,
  KpuEnter2,
  KpuPrepare,
  KpuExit,
  KpuWriteBlock,
  KpuReadSerial1,
  KpuReadSerial2,
  KpuData,
  KpuDisplay,
  SpuEnter1,
  SpuEnter2,
  SpuPrepare,
  SpuExit,
  SpuWriteBlock,
  SpuData,
  BootModeAnswer,  // B4 65 code from the program
  Other,
};

enum class FaultAction {
  NoAnswer,  // echo only
  Refuse,    // answer B4 6D <code> instead of the proper answer
  Late,      // the proper answer, `delay` seconds after the message
  Foreign,   // other LocoNet traffic between the echo and the answer
};

struct Fault {
  Kind kind = Kind::Other;
  int nth = 1;  // the nth message of this kind, counted from 1; 0 = every one
  FaultAction action = FaultAction::NoAnswer;
  uint8_t code = 0x00;                               // Refuse
  double delay = 3.0;                                // Late
  std::vector<uint8_t> foreign = {0xA0, 0x01, 0x02, 0x5C};  // Foreign, whole messages
};

struct DeviceConfig {
  double echoDelay = 0.0003;    // message complete -> echo on the wire
  double answerDelay = 0.0008;  // message complete -> answer on the wire
  uint32_t serialRaw = 77881;   // the KPU's raw serial number
  bool kpuInBootLoader = false;  // first enter command answered 0x01
  bool spuInBootLoader = false;
  double announceDelay = 0.05;  // enter answer 0x7F -> announcement
  uint8_t kpuTag = 0x21;        // code of the second enter acknowledgement
  uint8_t spuTag = 0x42;
  double kpuRestartDelay = 2.5;  // exit -> BB 00 00
  double spuRestartDelay = 3.0;  // exit -> E5 07 00 00 00 7D; after the 2-second boot-mode watch
  int kpuRestartFailures = 0;    // the first N exits bring no restart sign
  int spuRestartFailures = 0;
  // SPU boot-mode message with mark 0x2A, sent every bootModePeriod from
  // the start until answered this many times (0 = never sent).
  int bootModeTestAnswersNeeded = 0;
  // The same with mark 0x55 after each SPU exit (0 = never sent).
  int bootModeEndAnswersNeeded = 0;
  double bootModePeriod = 0.5;
};

struct Record {
  double time = 0;
  bool fromProgram = false;  // false: put on the wire by the interface or the device
  std::vector<uint8_t> bytes;
};

struct DisplayEvent {
  enum Type { Clear, Pos, Text } type = Clear;
  int p = 0;  // Pos
  int q = 0;  // Pos
  std::string text;  // Text, the bytes as sent
};

enum class Processor { Kpu, Spu };

class Device {
 public:
  explicit Device(DeviceConfig config = {});

  DeviceConfig& config() { return config_; }
  void AddFault(const Fault& fault);

  // Bytes written by the program at time now (seconds, same clock as below).
  void FromProgram(const uint8_t* data, size_t size, double now);
  // Appends to out every byte due on the wire up to now, in order.
  void TakeDue(double now, std::vector<uint8_t>& out);
  // When the next byte falls due; infinity when nothing is scheduled.
  double NextDue() const;

  // Inspection.
  const std::vector<Record>& records() const { return records_; }
  const std::vector<std::string>& violations() const { return violations_; }
  int CountOf(Kind kind) const;
  uint8_t So(int number) const { return so_[number & 1023]; }
  void SetSo(int number, uint8_t value) { so_[number & 1023] = value; }
  // A block as the program's transfer buffer held it: column c, row r at
  // c * 16 + r - 1. Unwritten blocks hold 0xFF.
  const std::array<uint8_t, 256>& Block(Processor p, int number) const;
  bool BlockWritten(Processor p, int number) const;
  const std::vector<DisplayEvent>& display() const { return display_; }
  int BootModeAnswers(uint8_t code) const;
  bool InBootLoader(Processor p) const;

 private:
  // (the implementation's own state)
  DeviceConfig config_;
  std::vector<Record> records_;
  std::vector<std::string> violations_;
  std::array<uint8_t, 1024> so_{};
  std::vector<DisplayEvent> display_;
};

}  // namespace ve2::sim
