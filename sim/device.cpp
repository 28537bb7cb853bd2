/*
 * Simulates the device on the far side of the line for the program's tests. FromProgram frames the
 * program's bytes into messages. OnMessage records each one, schedules the interface's echo,
 * classifies the message, applies the configured faults, and lets Act and ActBootLoader change the
 * CPUs' buffers, flash, pages, serial and display state and schedule answers. Outgoing bytes wait
 * in a time-sorted queue; TakeDue hands over what is due by a given time, including periodic
 * boot-mode messages while a run still waits for answers, and NextDue says when the next falls
 * due. Protocol breaches are collected as timestamped violations, and with config wire set every
 * message also waits for a free bus.
 */
#include "sim/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "loconet/keys.h"

namespace ve2::sim {
namespace {

using Bytes = std::vector<uint8_t>;
// Time of something that never falls due: infinity loses every std::min against a real time and
// fails `t <= now`, which ends TakeDue's loop.
constexpr double kNever = std::numeric_limits<double>::infinity();

// 0xFF XOR the bytes: what the checksum byte after them must be.
uint8_t Checksum(const uint8_t* bytes, size_t n) {
  // Worked example: {0xB4, 0x65, 0x01} gives 0xFF^0xB4 = 0x4B, ^0x65 = 0x2E, ^0x01 = 0x2F.
  uint8_t chk = 0xFF;
  for (size_t i = 0; i < n; ++i) chk ^= bytes[i];
  return chk;
}

Bytes Sealed(Bytes bytes) {
  bytes.push_back(Checksum(bytes.data(), bytes.size()));
  return bytes;
}

// Four bytes: 0xB4, the answered opcode with bit 7 cleared (0xED becomes 0x6D), the result code,
// then the checksum.
Bytes LongAck(uint8_t opcode, uint8_t code) {
  return Sealed({0xB4, static_cast<uint8_t>(opcode & 0x7F), code});
}

// Length of a message from its opcode; 0 when the count byte decides.
size_t FixedLength(uint8_t opcode) {
  // Bits 5 and 6 of the opcode pick the size: 0x80..0x9F two bytes, 0xA0..0xBF four, 0xC0..0xDF
  // six, 0xE0 and up carry it in the second byte; bytes below 0x80 also give 2, so callers test
  // bit 7 themselves.
  if (opcode < 0xA0) return 2;
  if (opcode < 0xC0) return 4;
  if (opcode < 0xE0) return 6;
  return 0;
}

// Cuts bytes meant as whole messages into messages; whatever does not
// frame stays together in the last piece.
std::vector<Bytes> SplitMessages(const Bytes& bytes) {
  std::vector<Bytes> out;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = FixedLength(bytes[i]);
    // The count byte is the whole length, checksum included; with no second byte len stays 0 and
    // the rest goes out as one piece.
    if (len == 0 && i + 1 < bytes.size()) len = bytes[i + 1];
    // For example {0xE5, 0x10, 1, 2} announces 16 bytes but holds 4, so those 4 bytes stay one
    // piece and framing stops.
    if (!(bytes[i] & 0x80) || len < 2 || i + len > bytes.size()) {
      out.emplace_back(bytes.begin() + static_cast<long>(i), bytes.end());
      break;
    }
    out.emplace_back(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + len));
    i += len;
  }
  return out;
}

// Appends the five groups of a boot-loader layout message: the group byte
// (its bits 4..6 from `high`, bits 0..3 the top bits of its data bytes),
// then its four data bytes with bit 7 cleared.
void AppendGroups(const std::array<uint8_t, 21>& d, const std::array<uint8_t, 5>& high, Bytes& out) {
  // d is used at 1..20, d[0] never: group g carries d[4g+1]..d[4g+4], and bit k of its group byte
  // holds bit 7 of d[4g+k+1], so with g=1 and d[6]=0x85 bit 1 is set and 0x05 is sent.
  for (int g = 0; g < 5; ++g) {
    uint8_t group = high[g];
    for (int k = 0; k < 4; ++k)
      if (d[4 * g + k + 1] & 0x80) group |= static_cast<uint8_t>(1 << k);
    out.push_back(group);
    for (int k = 1; k <= 4; ++k) out.push_back(d[4 * g + k] & 0x7F);
  }
}

std::string HexBytes(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    // Single spaces between bytes and none at the end, e.g. "B4 6D 7F"; the four-byte buffer holds
    // a space, two digits and the terminator.
    std::snprintf(buf, sizeof buf, s.empty() ? "%02X" : " %02X", b);
    s += buf;
  }
  return s;
}

std::string Hex(int value) {
  char buf[8];
  // Only the low byte is printed, so every value gives exactly two digits.
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
  return buf;
}

const std::array<uint8_t, 9>& LoaderKey(Processor p) {
  return p == Processor::Kpu ? KpuLoaderKey : SpuLoaderKey;
}

const char* Name(Processor p) { return p == Processor::Kpu ? "KPU" : "SPU"; }

Kind Pick(Processor p, Kind kpu, Kind spu) { return p == Processor::Kpu ? kpu : spu; }

// Erased flash: every byte 0xFF.
template <size_t N>
const std::array<uint8_t, N>& Blank() {
  // Built once per size on first use, so Block and Page can return a reference even for something
  // never written.
  static const std::array<uint8_t, N> blank = [] {
    std::array<uint8_t, N> b;
    b.fill(0xFF);
    return b;
  }();
  return blank;
}

}  // namespace

// These names appear in violation texts; a value outside the enum gives "?".
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::SoRead: return "SoRead";
    case Kind::SoWrite: return "SoWrite";
    case Kind::KpuEnter1: return "KpuEnter1";
    case Kind::KpuEnter2: return "KpuEnter2";
    case Kind::KpuPrepare: return "KpuPrepare";
    case Kind::KpuExit: return "KpuExit";
    case Kind::KpuWriteBlock: return "KpuWriteBlock";
    case Kind::KpuReadSerial1: return "KpuReadSerial1";
    case Kind::KpuReadSerial2: return "KpuReadSerial2";
    case Kind::KpuData: return "KpuData";
    case Kind::KpuDisplay: return "KpuDisplay";
    case Kind::SpuEnter1: return "SpuEnter1";
    case Kind::SpuEnter2: return "SpuEnter2";
    case Kind::SpuPrepare: return "SpuPrepare";
    case Kind::SpuExit: return "SpuExit";
    case Kind::SpuWriteBlock: return "SpuWriteBlock";
    case Kind::SpuData: return "SpuData";
    case Kind::BootModeAnswer: return "BootModeAnswer";
    case Kind::Other: return "Other";
    case Kind::KpuWritePage: return "KpuWritePage";
  }
  return "?";
}

// Every buffer column of both CPUs starts at 0xFF, so a block or page copied before data arrived
// holds 0xFF where nothing was given.
Device::Device(DeviceConfig config) : config_(config) {
  for (Cpu* c : {&kpu_, &spu_})
    for (auto& column : c->buffer) column.fill(0xFF);
}

void Device::AddFault(const Fault& fault) { faults_.push_back(fault); }

// Works byte by byte and keeps an unfinished message in partial_ across calls, so a message may
// come in any number of pieces. A byte with bit 7 set always starts a new message, dropping an
// unfinished one with a report; a data byte with nothing started is reported and skipped.
void Device::FromProgram(const uint8_t* data, size_t size, double now) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b & 0x80) {
      if (!partial_.empty()) Violation(now, "message cut short by a new opcode: " + HexBytes(partial_));
      partial_.assign(1, b);
      partialLen_ = FixedLength(b);
    } else {
      if (partial_.empty()) {
        Violation(now, "stray byte " + Hex(b) + " outside a message");
        continue;
      }
      partial_.push_back(b);
      // The message already has two bytes, so a count of 0 or 1 could never be reached; the bytes
      // are thrown away.
      if (partialLen_ == 0 && partial_.size() == 2) {
        if (b < 2) {
          Violation(now, "count byte " + Hex(b) + " can never complete a message");
          partial_.clear();
          continue;
        }
        partialLen_ = b;
      }
    }
    // Swapping empties partial_ before OnMessage runs; e.g. 0xB4 sets partialLen_ to 4 and its
    // fourth byte hands the message on.
    if (partialLen_ != 0 && partial_.size() == partialLen_) {
      Bytes msg;
      msg.swap(partial_);
      partialLen_ = 0;
      OnMessage(msg, now);
    }
  }
}

// Fixed order: record, echo, then, only with a sound checksum and the device on, count, apply
// faults and act. In silent mode nothing is echoed or answered for the message.
void Device::OnMessage(const Bytes& msg, double now) {
  // The message has at least two bytes here, so size-1 indexes its checksum byte.
  const bool intact = Checksum(msg.data(), msg.size() - 1) == msg.back();
  Command cmd;
  const Kind kind = intact ? Classify(msg, cmd) : Kind::Other;
  records_.push_back({now, true, msg, kind});
  if (config_.silent) return;

  // The interface puts on the wire what it received, whatever it holds.
  const double echoAt = config_.wire ? now : now + config_.echoDelay;
  const double echoEnd = Schedule(echoAt, msg);
  // A damaged message has been echoed above but is neither counted nor answered.
  if (!intact) {
    Violation(now, "bad checksum: " + HexBytes(msg));
    return;
  }
  if (config_.deviceOff) return;

  // count is this kind's occurrence, starting at 1, so a fault with nth 2 hits only the second;
  // nth 0 hits all of them.
  const int count = ++counts_[static_cast<int>(kind)];
  if (kind == Kind::BootModeAnswer) ++bootModeAnswers_[msg[2]];

  // The answer never comes before the echo: answerDelay 0.01 with echoDelay 0.02 gives 0.02 s
  // after arrival. On a wire it comes wireGap after the echo has finished.
  double answerAt = now + std::max(config_.answerDelay, config_.echoDelay);
  if (config_.wire) {
    answerAt = echoEnd + config_.wireGap;
    wireSeconds_ += config_.wireGap;
  }
  bool lost = false;
  bool refused = false;
  uint8_t refuseCode = 0;
  Bytes foreign;
  // Every matching fault applies in order of adding: Foreign bytes pile up, and a later Late
  // replaces an earlier one's time.
  for (const Fault& f : faults_) {
    if (f.kind != kind || (f.nth != 0 && f.nth != count)) continue;
    switch (f.action) {
      case FaultAction::NoAnswer: lost = true; break;
      case FaultAction::Refuse:
        refused = true;
        refuseCode = f.code;
        break;
      case FaultAction::Late: answerAt = std::max(now + f.delay, echoAt); break;
      case FaultAction::Foreign: foreign.insert(foreign.end(), f.foreign.begin(), f.foreign.end()); break;
    }
  }
  if (!foreign.empty()) {
    // Halfway between echo and answer, e.g. echo 1.00 and answer 1.02 give 1.01; the bytes are cut
    // into messages and each is queued by itself.
    const double at = echoAt + (answerAt - echoAt) / 2;
    for (Bytes& m : SplitMessages(foreign)) Schedule(at, std::move(m));
  }
  // A lost or refused message changes nothing on the device.
  if (lost) return;
  if (refused) {
    Schedule(answerAt, LongAck(msg[0], refuseCode));
  } else {
    Act(kind, msg, cmd, now, answerAt);
  }
  // Every kind but these two is answered.
  if (config_.trafficAfterAnswer >= 0 && kind != Kind::Other && kind != Kind::BootModeAnswer)
    Schedule(answerAt + config_.trafficAfterAnswer, Bytes(kForeignTraffic.begin(), kForeignTraffic.end()));
}

// Kinds are told apart by length, opcode and fixed header bytes. For 31-byte addressed 0xED
// messages cmd gets the CPU, the raw group bytes and 20 data bytes with bit 7 restored, and the
// kind comes from bits 4..6 of group bytes 3, 4 and 5.
Kind Device::Classify(const Bytes& msg, Command& cmd) const {
  if (msg.size() == 4 && msg[0] == 0xB4 && msg[1] == 0x65) return Kind::BootModeAnswer;
  if (msg[0] == 0xED && msg.size() == 15 && msg[2] == 0x01 && msg[3] == 0x5A && msg[4] == 0x52) {
    if (msg[5] == 0x02) return Kind::SoRead;
    if (msg[5] == 0x01) return Kind::SoWrite;
    return Kind::Other;
  }
  // These leave cmd unaddressed, so Act reports nothing for them.
  if (msg[0] != 0xED || msg.size() != 31) return Kind::Other;
  if (msg[2] == 0x08 && msg[3] == 0x5A && msg[4] == 0x4B) {
    cmd.cpu = Processor::Kpu;
  } else if (msg[2] == 0x00 && msg[3] == 0x5A && msg[4] == 0x52) {
    cmd.cpu = Processor::Spu;
  } else {
    return Kind::Other;
  }
  cmd.addressed = true;
  for (int g = 0; g < 5; ++g) {
    const uint8_t group = msg[5 + 5 * g];
    cmd.groups[g] = group;
    for (int k = 0; k < 4; ++k)
      cmd.d[4 * g + k + 1] = static_cast<uint8_t>(msg[6 + 5 * g + k] | (((group >> k) & 1) << 7));
  }
  cmd.n1 = (msg[15] >> 4) & 7;
  cmd.n2 = (msg[20] >> 4) & 7;
  cmd.n3 = (msg[25] >> 4) & 7;

  const Processor p = cmd.cpu;
  const bool kpu = p == Processor::Kpu;
  const auto& d = cmd.d;
  if (cmd.n1 == 3 && cmd.n3 == 0) {
    switch (cmd.n2) {
      case 7: return Pick(p, Kind::KpuEnter1, Kind::SpuEnter1);
      case 4: return Pick(p, Kind::KpuEnter2, Kind::SpuEnter2);
      case 6: return Pick(p, Kind::KpuPrepare, Kind::SpuPrepare);
      case 0: return Pick(p, Kind::KpuExit, Kind::SpuExit);
      case 3:
        // Three commands share these numbers; their constants tell them apart.
        if (d[5] == 0x5B) return Pick(p, Kind::KpuWriteBlock, Kind::SpuWriteBlock);
        // Tested after the block write, so only a command without 0x5B in D5 can be a page write;
        // this and the serial read are KPU-only.
        if (kpu && d[1] == 0xDF && d[2] == 0x0A) return Kind::KpuWritePage;
        if (kpu && d[5] == 0x5A) return Kind::KpuReadSerial1;
        return Kind::Other;
      default: break;
    }
  }
  if (cmd.n1 == 3 && cmd.n2 == 1 && kpu) return Kind::KpuDisplay;
  if (cmd.n1 == 4 && cmd.n2 == 2 && cmd.n3 == 0) return Pick(p, Kind::KpuData, Kind::SpuData);
  if (cmd.n1 == 4 && cmd.n2 == 4 && cmd.n3 == 0 && kpu) return Kind::KpuReadSerial2;
  return Kind::Other;
}

// Answers the settings messages itself and hands every boot-loader kind to ActBootLoader; answers
// go out at answerAt.
void Device::Act(Kind kind, const Bytes& msg, const Command& cmd, double now, double answerAt) {
  switch (kind) {
    case Kind::SoRead:
    case Kind::SoWrite: {
      // Positions 7..13 travel with bit 7 in the high-bit byte at 6.
      std::array<uint8_t, 7> u;
      // u[0] and the low two bits of u[1] give 0..1023, e.g. u[0]=0x0A, u[1]=0x01 is 266; u[2] is
      // the value written.
      for (int k = 0; k < 7; ++k) u[k] = static_cast<uint8_t>(msg[7 + k] | (((msg[6] >> k) & 1) << 7));
      const int number = u[0] | ((u[1] & 3) << 8);
      if (kind == Kind::SoWrite) {
        so_[number] = u[2];
        Schedule(answerAt, LongAck(0xED, 0x7F));
        return;
      }
      // The read answer repeats the number bytes and puts the stored value third, re-encoded the
      // same way with each bit 7 moved into answer[6].
      const std::array<uint8_t, 7> out = {u[0], u[1], so_[number], 0, 0, 0, 0};
      Bytes answer = {0xED, 0x0F, 0x01, 0x5A, 0x52, 0x02, 0x00};
      for (int k = 0; k < 7; ++k) {
        if (out[k] & 0x80) answer[6] |= static_cast<uint8_t>(1 << k);
        answer.push_back(out[k] & 0x7F);
      }
      Schedule(answerAt, Sealed(std::move(answer)));
      return;
    }
    case Kind::BootModeAnswer: OnBootModeAnswer(msg[2], now); return;
    case Kind::Other:
      if (cmd.addressed)
        Violation(now, std::string("unknown ") + Name(cmd.cpu) + " command N " + std::to_string(cmd.n1) + "," +
                           std::to_string(cmd.n2) + "," + std::to_string(cmd.n3) + ": " + HexBytes(msg));
      return;
    default: ActBootLoader(kind, cmd, now, answerAt); return;
  }
}

// D9..D16 must equal key[1..8]; the first mismatch is reported and ends the check.
bool Device::CheckKey(const Command& cmd, double now, const char* what) {
  const auto& key = LoaderKey(cmd.cpu);
  for (int k = 1; k <= 8; ++k) {
    if (cmd.d[8 + k] != key[k]) {
      Violation(now, std::string(what) + ": wrong loader key in D9..D16");
      return false;
    }
  }
  return true;
}

// Once Enter2 has given a tag that tag is expected; before that (tagGiven -1) the configured one
// is.
bool Device::CheckTag(const Command& cmd, double now, const char* what) {
  const Cpu& c = cpu(cmd.cpu);
  const int tag =
      c.tagGiven >= 0 ? c.tagGiven : (cmd.cpu == Processor::Kpu ? config_.kpuTag : config_.spuTag);
  if (cmd.d[1] == tag) return true;
  Violation(now, std::string(what) + ": tag " + Hex(cmd.d[1]) + " in D1, expected " + Hex(tag));
  return false;
}

// Pairs are checked in order, and only the first wrong one is reported.
bool Device::CheckFields(const Command& cmd, double now, const char* what,
                         std::initializer_list<std::pair<int, int>> fields) {
  for (const auto& [k, value] : fields) {
    if (cmd.d[k] != value) {
      Violation(now, std::string(what) + ": D" + std::to_string(k) + " = " + Hex(cmd.d[k]) + ", expected " +
                         Hex(value));
      return false;
    }
  }
  return true;
}

// Checks a boot-loader command's group bytes, state, tag, key and fixed fields, then either
// refuses with code 0x00 or changes the CPU's state and acks. Wrong group bytes or a loader that
// does not run are reported but not refused.
void Device::ActBootLoader(Kind kind, const Command& cmd, double now, double answerAt) {
  const Processor p = cmd.cpu;
  Cpu& c = cpu(p);
  const bool kpu = p == Processor::Kpu;
  const std::string name = KindName(kind);
  const char* what = name.c_str();
  const auto& d = cmd.d;
  auto ack = [&](uint8_t code) { Schedule(answerAt, LongAck(0xED, code)); };
  auto refuse = [&] { ack(0x00); };

  if ((cmd.groups[0] & 0xF0) != 0x70 || (cmd.groups[1] & 0xF0) != 0x70)
    Violation(now, name + ": group bytes 1 and 2 must lie in 70..7F");
  // Out of order, but still carried out: the program's own tests may drive
  // single commands without the whole sequence.
  if (kind != Kind::KpuEnter1 && kind != Kind::SpuEnter1 && kind != Kind::KpuDisplay && !InBootLoader(p))
    Violation(now, name + ": the " + Name(p) + " boot loader does not run");

  switch (kind) {
    case Kind::KpuEnter1:
    case Kind::SpuEnter1:
      if (!CheckFields(cmd, now, what, {{1, 0x00}, {2, 0x7F}, {3, 0x7F}, {4, 0x7F}}) ||
          !CheckKey(cmd, now, what))
        return refuse();
      // A second Enter1 while the loader runs gets 0x01 and changes nothing; the first sets it
      // running, forgets the tag and announces the loader after announceDelay.
      if (InBootLoader(p)) return ack(0x01);
      c.loader = Loader::Running;
      c.tagGiven = -1;
      ack(0x7F);
      Schedule(answerAt + config_.announceDelay, Announcement(p));
      return;

    case Kind::KpuEnter2:
    case Kind::SpuEnter2: {
      if (!CheckKey(cmd, now, what)) return refuse();
      // The tag goes out as the ack code, and Prepare and Exit must then carry it in D1.
      c.tagGiven = kpu ? config_.kpuTag : config_.spuTag;
      return ack(static_cast<uint8_t>(c.tagGiven));
    }

    case Kind::KpuPrepare:
    case Kind::SpuPrepare:
      if (!CheckTag(cmd, now, what) || !CheckKey(cmd, now, what))
        return refuse();
      return ack(0x7F);

    case Kind::KpuExit:
    case Kind::SpuExit: {
      if (!CheckTag(cmd, now, what) || !CheckKey(cmd, now, what))
        return refuse();
      c.loader = Loader::Stopped;
      ++c.exits;
      if (kpu) serialArmed_ = false;
      ack(0x7F);
      // The restart message needs more exits than the configured failures, e.g. with
      // kpuRestartFailures 1 only the second exit brings it.
      const bool sign = c.exits > (kpu ? config_.kpuRestartFailures : config_.spuRestartFailures);
      if (kpu) {
        if (sign) Schedule(answerAt + config_.kpuRestartDelay, Sealed({0xBB, 0x00, 0x00}));
      } else {
        // When end answers are needed, Exit starts the 0x55 run, and the SPU start message waits
        // for its last answer unless spuRestartFromExit sends it after the delay.
        const bool bootEnd = config_.bootModeEndAnswersNeeded > 0;
        if (bootEnd) bootEnd_ = BootModeRun{true, answerAt, 0, 0, 0};
        const bool afterBootEnd = bootEnd && !config_.spuRestartFromExit;
        spuRestartAfterBootEnd_ = sign && afterBootEnd;
        if (sign && !afterBootEnd) Schedule(answerAt + config_.spuRestartDelay, SpuStartMessage());
      }
      return;
    }

    case Kind::KpuWriteBlock:
    case Kind::SpuWriteBlock: {
      if (!CheckKey(cmd, now, what) ||
          !CheckFields(cmd, now, what, {{1, 0x5A}, {2, 0x08}, {5, 0x5B}, {8, 0x01}}))
        return refuse();
      // D3 low, D4 high, e.g. 0x10 and 0x02 give 528; the block takes rows 1..16 of columns 0..15,
      // column by column.
      const int number = d[3] + 256 * d[4];
      if (number > 1023) {
        Violation(now, name + ": block " + std::to_string(number) + " beyond 1023");
        return refuse();
      }
      BlockData& block = c.flash[number];
      for (int col = 0; col < 16; ++col)
        for (int row = 1; row <= 16; ++row) block[col * 16 + row - 1] = c.buffer[col][row];
      return ack(0x7F);
    }

    case Kind::KpuWritePage: {
      if (!CheckKey(cmd, now, what)) return refuse();
      const int number = d[3] + 256 * d[4];
      // Pages count from 1 and take 33 columns of rows 1..16, 528 bytes.
      if (number < 1 || number > 8192) {
        Violation(now, name + ": page " + std::to_string(number) + " outside 1..8192");
        return refuse();
      }
      PageData& page = pages_[number];
      for (int col = 0; col < 33; ++col)
        for (int row = 1; row <= 16; ++row) page[col * 16 + row - 1] = c.buffer[col][row];
      return ack(0x7F);
    }

    case Kind::KpuData:
    case Kind::SpuData: {
      // A multiple of 16 naming a column up to 32 on the KPU or 15 on the SPU; e.g. 48 fills
      // column 3, 40 is refused.
      const int offset = d[17] + 256 * d[18];
      const int lastColumn = kpu ? 32 : 15;  // a data-flash page takes 33 units
      if (offset % 16 != 0 || offset / 16 > lastColumn) {
        Violation(now, name + ": unit offset " + std::to_string(offset) + " out of range");
        return refuse();
      }
      auto& column = c.buffer[offset / 16];
      // Row 0 of a column is never written; only rows 1..16 reach blocks and pages.
      for (int k = 1; k <= 8; ++k) column[17 - k] = d[k] ^ DataXorKey[k];  // rows 16 down to 9
      for (int k = 9; k <= 16; ++k) column[k - 8] = d[k] ^ DataXorKey[k];  // rows 1 up to 8
      return ack(0x7F);
    }

    case Kind::KpuReadSerial1:
      if (!CheckKey(cmd, now, what) ||
          !CheckFields(cmd, now, what, {{1, 0x00}, {2, 0x08}, {3, 0x3F}, {4, 0x00}, {5, 0x5A}}))
        return refuse();
      // This only arms the second serial read; a KPU Exit disarms it too.
      serialArmed_ = true;
      return ack(0x7F);

    case Kind::KpuReadSerial2:
      if (!CheckFields(cmd, now, what, {{17, 0xF0}})) return refuse();
      // Out of order the serial is still sent, only reported.
      if (!serialArmed_) Violation(now, name + ": no first serial read before it");
      serialArmed_ = false;
      Schedule(answerAt, SerialMessage());
      return;

    case Kind::KpuDisplay: {
      DisplayEvent e;
      // n3 picks the action: 0 clear, 1 position from D1/D2 and D3, 3 text from D1 up to the first
      // zero byte or D20.
      if (cmd.n3 == 0) {
        e.type = DisplayEvent::Clear;
      } else if (cmd.n3 == 1) {
        e.type = DisplayEvent::Pos;
        e.p = d[1] + 256 * d[2];
        e.q = d[3];
        if (d[4] != d[3]) Violation(now, name + ": D3 and D4 differ");
      } else if (cmd.n3 == 3) {
        e.type = DisplayEvent::Text;
        for (int k = 1; k <= 20 && d[k] != 0; ++k) e.text.push_back(static_cast<char>(d[k]));
      } else {
        Violation(now, name + ": unknown display command " + std::to_string(cmd.n3));
        return refuse();
      }
      display_.push_back(std::move(e));
      return ack(0x7F);
    }

    default: return;
  }
}

void Device::OnBootModeAnswer(uint8_t code, double now) {
  // One answer answers every message of its run sent before it arrived.
  // The program may answer again a message that was on its way while its
  // answer was (it sees that message in the watch after its answer): the
  // SPU has had its answer by then, so the second one neither counts as a
  // further answer nor is a fault. Only a message sent after the last
  // counted answer can draw the next one.
  BootModeRun* own = code == 0x01 ? &bootTest_ : code == 0x00 ? &bootEnd_ : nullptr;
  // 0x01 answers the 0x2A test run, 0x00 the 0x55 end run.
  if (own == nullptr) {
    Violation(now, "boot-mode answer with code " + Hex(code));
    return;
  }
  const int needed = own == &bootTest_ ? config_.bootModeTestAnswersNeeded : config_.bootModeEndAnswersNeeded;
  // Counts when the run is going, still needs answers and sent a message since the last counted
  // answer; e.g. sent 3, answeredSent 2 counts and sets answeredSent to 3.
  if (own->started && own->answers < needed && own->sent > own->answeredSent) {
    ++own->answers;
    own->answeredSent = own->sent;
    // The end run's last answer releases a SPU start message held back by Exit.
    if (own == &bootEnd_ && own->answers == needed && spuRestartAfterBootEnd_) {
      spuRestartAfterBootEnd_ = false;
      Schedule(now + config_.spuRestartDelay, SpuStartMessage());
    }
    return;
  }
  if (own->started && own->sent > 0) return;  // its messages were answered already

  // Here its own run has sent nothing; the code is reported as wrong only when the other run alone
  // still waits.
  const bool testRuns = bootTest_.answers < config_.bootModeTestAnswersNeeded;
  const bool endRuns = bootEnd_.started && bootEnd_.answers < config_.bootModeEndAnswersNeeded;
  if (code == 0x01 && endRuns && !testRuns) Violation(now, "boot-mode answer 01 to the 55 messages");
  if (code == 0x00 && testRuns && !endRuns) Violation(now, "boot-mode answer 00 to the 2A messages");
}

// Queues in time order and returns the send time; upper_bound keeps equal times in scheduling
// order. On a wire a message waits for the bus and is stamped with its end: 4 bytes at
// wireByteTime 0.001, asked for 1.000 with the bus free at 1.002, give 1.006.
double Device::Schedule(double time, Bytes bytes) {
  if (config_.wire) {
    const double duration = static_cast<double>(bytes.size()) * config_.wireByteTime;
    time = std::max(time, busFree_) + duration;
    busFree_ = time;
    wireSeconds_ += duration;
  }
  auto at = std::upper_bound(queue_.begin(), queue_.end(), time,
                             [](double t, const Out& o) { return t < o.time; });
  queue_.insert(at, Out{time, std::move(bytes)});
  return time;
}

void Device::Violation(double now, const std::string& text) {
  char when[32];
  std::snprintf(when, sizeof when, " (at %.4f s)", now);
  violations_.push_back(text + when);
}

// Due at from + (sent+1)·period, e.g. from 2.0, period 0.5, sent 2 gives 3.5; unstarted or
// finished runs, no period, or an off or silent device never send.
double Device::NextBootMode(const BootModeRun& run, int needed) const {
  if (config_.deviceOff || config_.silent) return kNever;
  if (!run.started || run.answers >= needed || !(config_.bootModePeriod > 0)) return kNever;
  return run.from + static_cast<double>(run.sent + 1) * config_.bootModePeriod;
}

// Hands over in time order every queued and boot-mode message due by now, appending the bytes to
// out and recording them as sent by the device.
void Device::TakeDue(double now, std::vector<uint8_t>& out) {
  for (;;) {
    const double queued = queue_.empty() ? kNever : queue_.front().time;
    const double test = NextBootMode(bootTest_, config_.bootModeTestAnswersNeeded);
    const double end = NextBootMode(bootEnd_, config_.bootModeEndAnswersNeeded);
    double t = std::min({queued, test, end});
    if (!(t <= now)) break;
    Bytes bytes;
    // On a tie the queued message goes first; the run falls due again on the next pass.
    if (queued == t) {
      bytes = std::move(queue_.front().bytes);
      queue_.pop_front();
    } else {
      BootModeRun& run = test == t ? bootTest_ : bootEnd_;
      // Nobody took the wire's bytes for a long time: only the latest
      // message of the run still falls due, not the whole backlog.
      const double period = config_.bootModePeriod;
      if (now - t > 4 * period) {
        // E.g. from 0, period 0.5, now 10.2: sent becomes 19 and t 10.0, then 20 after the
        // increment, so the next falls due at 10.5.
        run.sent = static_cast<long>(std::floor((now - run.from) / period)) - 1;
        t = run.from + static_cast<double>(run.sent + 1) * period;
      }
      ++run.sent;
      bytes = BootModeMessage(&run == &bootTest_ ? 0x2A : 0x55);
      // Counted as sent already, it is queued behind the bus and handed over when its time comes.
      if (config_.wire) {  // it waits for the bus like any other message
        Schedule(t, std::move(bytes));
        continue;
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    records_.push_back({t, false, std::move(bytes), Kind::Other});
  }
}

// The earliest time TakeDue would hand over anything; infinity when nothing will come.
double Device::NextDue() const {
  return std::min({queue_.empty() ? kNever : queue_.front().time,
                   NextBootMode(bootTest_, config_.bootModeTestAnswersNeeded),
                   NextBootMode(bootEnd_, config_.bootModeEndAnswersNeeded)});
}

// Only D2 is set, to the run's mark: 0x2A for the test run, 0x55 for the end run.
Bytes Device::BootModeMessage(uint8_t mark) const {
  std::array<uint8_t, 21> d{};
  d[2] = mark;
  Bytes m = {0xE5, 0x1F, 0x00, 0x5A, 0x4B};
  AppendGroups(d, {0x70, 0x70, 0x00, 0x00, 0x00}, m);
  return Sealed(std::move(m));
}

// D2..D4 are 0x7F and D9..D16 the CPU's loader key; the third byte is 0x01 for the KPU, 0x00 for
// the SPU.
Bytes Device::Announcement(Processor p) const {
  std::array<uint8_t, 21> d{};
  d[2] = d[3] = d[4] = 0x7F;
  for (int k = 1; k <= 8; ++k) d[8 + k] = LoaderKey(p)[k];
  Bytes m = {0xE5, 0x1F, static_cast<uint8_t>(p == Processor::Kpu ? 0x01 : 0x00), 0x50, 0x43};
  AppendGroups(d, {0x70, 0x70, 0x30, 0x70, 0x00}, m);
  return Sealed(std::move(m));
}

// The low 22 bits fill D13, D14 and D15's low six bits, with serialD15Extra's top two bits in D15;
// D1..D16 are then XORed with DataXorKey, so zero bytes go out as key bytes.
Bytes Device::SerialMessage() const {
  std::array<uint8_t, 21> d{};
  const uint32_t raw = config_.serialRaw;
  d[13] = raw & 0xFF;
  d[14] = (raw >> 8) & 0xFF;
  d[15] = static_cast<uint8_t>(((raw >> 16) & 0x3F) | (config_.serialD15Extra & 0xC0));
  for (int k = 1; k <= 16; ++k) d[k] ^= DataXorKey[k];
  Bytes m = {0xE5, 0x1F, 0x01, 0x50, 0x43};
  AppendGroups(d, {0x70, 0x70, 0x40, 0x40, 0x00}, m);
  return Sealed(std::move(m));
}

Bytes Device::SpuStartMessage() { return Sealed({0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D}); }

int Device::CountOf(Kind kind) const { return counts_[static_cast<int>(kind)]; }

Kind Device::KindOf(const std::vector<uint8_t>& msg) const {
  Command cmd;
  return Classify(msg, cmd);
}

// An unwritten block reads as 256 bytes of 0xFF; BlockWritten tells it from one written with 0xFF.
const std::array<uint8_t, 256>& Device::Block(Processor p, int number) const {
  const auto& flash = cpu(p).flash;
  auto it = flash.find(number);
  return it == flash.end() ? Blank<256>() : it->second;
}

bool Device::BlockWritten(Processor p, int number) const { return cpu(p).flash.count(number) > 0; }

int Device::BlocksWritten(Processor p) const { return static_cast<int>(cpu(p).flash.size()); }

const std::array<uint8_t, 528>& Device::Page(int number) const {
  auto it = pages_.find(number);
  return it == pages_.end() ? Blank<528>() : it->second;
}

bool Device::PageWritten(int number) const { return pages_.count(number) > 0; }

int Device::BootModeAnswers(uint8_t code) const { return bootModeAnswers_[code]; }

// Once Enter1 or Exit has acted the CPU's own state counts; before that the configuration decides.
bool Device::InBootLoader(Processor p) const {
  switch (cpu(p).loader) {
    case Loader::Running: return true;
    case Loader::Stopped: return false;
    case Loader::AsConfigured: break;
  }
  return p == Processor::Kpu ? config_.kpuInBootLoader : config_.spuInBootLoader;
}

}  // namespace ve2::sim
