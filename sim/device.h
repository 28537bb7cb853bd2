// The simulated device: the LocoNet interface that echoes every message of
// the program, and the command station behind it with its option store and
// the boot loaders of its two processors. Plain C++, driven by time stamps,
// so that it runs in-process on a virtual clock or behind a pseudo-terminal.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <utility>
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
  KpuWritePage,  // data-flash page write (N 3,3,0 with D1, D2 = DF 0A)
};

// Short name of a kind, for logs.
const char* KindName(Kind kind);

enum class FaultAction {
  NoAnswer,  // echo only
  Refuse,    // answer B4 6D <code> instead of the proper answer
  Late,      // the proper answer, `delay` seconds after the message
  Foreign,   // other LocoNet traffic between the echo and the answer
};

// Other traffic on the bus: an A0 message, checksum included. (Copied
// from an array: GCC 12 warns wrongly about a vector made from a brace list.)
inline constexpr std::array<uint8_t, 4> kForeignTraffic = {0xA0, 0x01, 0x02, 0x5C};

struct Fault {
  Kind kind = Kind::Other;
  int nth = 1;  // the nth message of this kind, counted from 1; 0 = every one
  FaultAction action = FaultAction::NoAnswer;
  uint8_t code = 0x00;                               // Refuse
  double delay = 3.0;                                // Late
  std::vector<uint8_t> foreign{kForeignTraffic.begin(), kForeignTraffic.end()};  // Foreign, whole messages
};

struct DeviceConfig {
  double echoDelay = 0.0003;    // message complete -> echo on the wire
  double answerDelay = 0.0008;  // message complete -> answer on the wire
  uint32_t serialRaw = 77881;   // the KPU's raw serial number
  uint8_t serialD15Extra = 0;   // bits 6 and 7 of D15 in the serial answer, which carry no digits
  bool kpuInBootLoader = false;  // first enter command answered 0x01
  bool spuInBootLoader = false;
  double announceDelay = 0.05;  // enter answer 0x7F -> announcement
  uint8_t kpuTag = 0x21;        // code of the second enter acknowledgement
  uint8_t spuTag = 0x42;
  double kpuRestartDelay = 2.5;  // exit -> BB 00 00
  double spuRestartDelay = 3.0;  // exit -> E5 07 00 00 00 7D; after the 2-second boot-mode watch
  // (with bootModeEndAnswersNeeded > 0 it counts from the answer that
  // silences the 0x55 messages instead, unless spuRestartFromExit)
  // The SPU's restart sign counts from the exit answer even while the 0x55
  // messages run, so that it can fall into the program's boot-mode watch.
  bool spuRestartFromExit = false;
  int kpuRestartFailures = 0;    // the first N exits bring no restart sign
  int spuRestartFailures = 0;
  // SPU boot-mode message with mark 0x2A, sent every bootModePeriod from
  // the start until answered this many times (0 = never sent).
  int bootModeTestAnswersNeeded = 0;
  // The same with mark 0x55 after each SPU exit (0 = never sent).
  int bootModeEndAnswersNeeded = 0;
  double bootModePeriod = 0.5;
  // Other traffic (kForeignTraffic) this many seconds after every answer
  // of the device; 0 puts it on the wire together with the answer.
  // Negative: none.
  double trafficAfterAnswer = -1;
  // The LocoNet wire: every message occupies the bus for its bytes at the
  // byte time, one after the other, and an answer starts only after the
  // gap that follows the message it answers. Replaces the echo and answer
  // delays.
  bool wire = false;
  double wireByteTime = 10.0 / 16457;  // 10 bits at 16457 baud
  double wireGap = 0.0012;             // before a device may answer
  // The command station switched off or not connected: the interface
  // still echoes every message, nothing else comes.
  bool deviceOff = false;
  // No interface on the line at all: not even the echo comes back.
  bool silent = false;
};

struct Record {
  double time = 0;
  bool fromProgram = false;  // false: put on the wire by the interface or the device
  std::vector<uint8_t> bytes;
  Kind kind = Kind::Other;  // what a message of the program asked for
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

  // Where the device's own time begins: the 0x2A boot-mode messages fall
  // at start + k * bootModePeriod (k = 1, 2, ...). 0 unless set.
  void SetStartTime(double start) { bootTest_.from = start; }

  DeviceConfig& config() { return config_; }
  void AddFault(const Fault& fault);

  // Bytes written by the program at time now (seconds, same clock as below).
  void FromProgram(const uint8_t* data, size_t size, double now);
  // Appends to out every byte due on the wire up to now, in order.
  void TakeDue(double now, std::vector<uint8_t>& out);
  // When the next byte falls due; infinity when nothing is scheduled.
  double NextDue() const;

  // What the tests read back.
  const std::vector<Record>& records() const { return records_; }
  const std::vector<std::string>& violations() const { return violations_; }
  // A fault of the program that the interface, not the device, sees.
  void ReportViolation(double now, const std::string& text) { Violation(now, text); }
  int CountOf(Kind kind) const;
  // What a whole message of the program asks for.
  Kind KindOf(const std::vector<uint8_t>& msg) const;
  uint8_t So(int number) const { return so_[number & 1023]; }
  void SetSo(int number, uint8_t value) { so_[number & 1023] = value; }
  // A block as the program's transfer buffer held it: column c, row r at
  // c * 16 + r - 1. Unwritten blocks hold 0xFF.
  const std::array<uint8_t, 256>& Block(Processor p, int number) const;
  bool BlockWritten(Processor p, int number) const;
  const std::vector<DisplayEvent>& display() const { return display_; }
  int BootModeAnswers(uint8_t code) const;
  bool InBootLoader(Processor p) const;
  // A KPU data-flash page (1..8192) as the transfer buffer held it, byte
  // c * 16 + r - 1 from column c, row r. Unwritten pages hold 0xFF.
  const std::array<uint8_t, 528>& Page(int number) const;
  bool PageWritten(int number) const;
  int BlocksWritten(Processor p) const;
  // With the wire: seconds the bus was busy with bytes and answer gaps.
  double WireSeconds() const { return wireSeconds_; }

 private:
  static constexpr int kKinds = static_cast<int>(Kind::KpuWritePage) + 1;
  using Bytes = std::vector<uint8_t>;
  using BlockData = std::array<uint8_t, 256>;
  using PageData = std::array<uint8_t, 528>;

  // A message scheduled for the wire.
  struct Out {
    double time;
    Bytes bytes;
  };
  // A run of boot-mode messages: one every period after `from` until the
  // program has answered often enough.
  struct BootModeRun {
    bool started = false;
    double from = 0;
    long sent = 0;
    int answers = 0;         // answers that answered a message not answered before
    long answeredSent = 0;   // messages sent before the last of those answers
  };
  enum class Loader { AsConfigured, Running, Stopped };
  struct Cpu {
    Loader loader = Loader::AsConfigured;
    int tagGiven = -1;  // tag of the last second enter; -1 = none yet
    int exits = 0;
    std::array<std::array<uint8_t, 17>, 34> buffer;  // [column][row], rows 1..16
    std::map<int, BlockData> flash;
  };
  // An unpacked boot-loader message.
  struct Command {
    Processor cpu = Processor::Kpu;
    bool addressed = false;  // to one of the two boot loaders
    std::array<uint8_t, 5> groups{};
    std::array<uint8_t, 21> d{};  // D1..D20 with bit 7 restored
    int n1 = 0, n2 = 0, n3 = 0;
  };

  void OnMessage(const Bytes& msg, double now);
  Kind Classify(const Bytes& msg, Command& cmd) const;
  void Act(Kind kind, const Bytes& msg, const Command& cmd, double now, double answerAt);
  void ActBootLoader(Kind kind, const Command& cmd, double now, double answerAt);
  bool CheckKey(const Command& cmd, double now, const char* what);
  bool CheckTag(const Command& cmd, double now, const char* what);
  bool CheckFields(const Command& cmd, double now, const char* what,
                   std::initializer_list<std::pair<int, int>> fields);
  void OnBootModeAnswer(uint8_t code, double now);
  // Puts a message on the wire at `time` (on the wire: when the bus is
  // free); gives the time its last byte is on the wire.
  double Schedule(double time, Bytes bytes);
  void Violation(double now, const std::string& text);
  Cpu& cpu(Processor p) { return p == Processor::Kpu ? kpu_ : spu_; }
  const Cpu& cpu(Processor p) const { return p == Processor::Kpu ? kpu_ : spu_; }
  double NextBootMode(const BootModeRun& run, int needed) const;
  Bytes BootModeMessage(uint8_t mark) const;
  Bytes Announcement(Processor p) const;
  Bytes SerialMessage() const;
  static Bytes SpuStartMessage();

  DeviceConfig config_;
  std::vector<Record> records_;
  std::vector<std::string> violations_;
  std::array<uint8_t, 1024> so_{};
  std::vector<DisplayEvent> display_;

  std::vector<Fault> faults_;
  std::array<int, kKinds> counts_{};
  Bytes partial_;          // program message being gathered
  size_t partialLen_ = 0;  // its total length; 0 while the count byte is awaited
  std::deque<Out> queue_;  // by time; equal times keep their order
  double busFree_ = 0;      // the wire: when the last message ends
  double wireSeconds_ = 0;
  BootModeRun bootTest_{true, 0, 0, 0, 0};  // mark 0x2A, from the start
  BootModeRun bootEnd_;                  // mark 0x55, after each SPU exit
  bool spuRestartAfterBootEnd_ = false;
  std::array<int, 256> bootModeAnswers_{};
  bool serialArmed_ = false;  // the first serial read came
  Cpu kpu_;
  Cpu spu_;
  std::map<int, PageData> pages_;
};

}  // namespace ve2::sim
