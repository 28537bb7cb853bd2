#include "platform/win32/winserialport.h"

#include "platform/paths.h"
#include "platform/portinfo.h"
#include "platform/portname.h"
#include "platform/win32/systemtext.h"

namespace ve2 {
namespace {

// On top of the bytes' own time on the line: a write that a handshake holds
// back for longer fails rather than hang its wait.
constexpr DWORD kWriteSlackMs = 1000;

PortFailure FailureOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return PortFailure::NotFound;
    case ERROR_SHARING_VIOLATION:
      return PortFailure::Busy;
    case ERROR_ACCESS_DENIED:
      // Windows refuses a port that another program holds this way.
      return PortFailure::Permission;
    default:
      return PortFailure::Other;
  }
}

std::string LineText(const LineSettings& line) {
  return std::to_string(line.baud) + " Baud" + (line.rtscts ? ", RTS/CTS" : "");
}

}  // namespace

WinSerialPort::WinSerialPort()
    : readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      commEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WinSerialPort::~WinSerialPort() {
  Close();
  CloseHandle(readEvent_);
  CloseHandle(commEvent_);
  CloseHandle(writeEvent_);
}

void WinSerialPort::SetPortName(const std::string& name) {
  reason_.clear();
  if (!IsOpen()) name_ = name;
}

bool WinSerialPort::Configure(const LineSettings& line, DWORD& error) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port_, &dcb)) {
    error = GetLastError();
    return false;
  }
  dcb.BaudRate = static_cast<DWORD>(line.baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = line.rtscts ? TRUE : FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = line.rtscts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;  // a framing error must not stop every read after it
  if (!SetCommState(port_, &dcb)) {
    error = GetLastError();
    return false;
  }
  return true;
}

bool WinSerialPort::ApplyLineSettings(const LineSettings& line) {
  DWORD error = 0;
  const bool ok = line.baud > 0 && (!IsOpen() || Configure(line, error));
  if (ok) {
    line_ = line;
    return true;
  }
  reason_ = PortFailureText(PortFailure::Settings, name_, error ? SystemMessage(error) : std::string(), std::nullopt) +
            ": " + LineText(line);
  return false;
}

bool WinSerialPort::Open() {
  if (IsOpen()) return true;
  lost_ = false;
  reason_.clear();
  const std::wstring device = PathFromUtf8(WindowsDeviceName(name_)).native();
  HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    reason_ = PortFailureText(FailureOf(error), name_, SystemMessage(error), std::nullopt);
    return false;
  }
  port_ = h;
  DWORD error = 0;
  if (!Configure(line_, error)) {
    reason_ = PortFailureText(PortFailure::Settings, name_, SystemMessage(error), std::nullopt) + ": " +
              LineText(line_);
    Close();
    return false;
  }
  SetupComm(port_, 4096, 4096);
  // A read returns at once with what is there, also with nothing; then a
  // WaitCommEvent waits for the first byte. (Wine lets such a read wait
  // for its first byte instead; both end up in Poll.)
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  SetCommTimeouts(port_, &timeouts);
  SetCommMask(port_, EV_RXCHAR);
  PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return true;
}

void WinSerialPort::Close() {
  if (!IsOpen()) return;
  if (reading_) {
    CancelIoEx(port_, &read_);
    DWORD n = 0;
    GetOverlappedResult(port_, &read_, &n, TRUE);
    reading_ = false;
  }
  EndRxWait();
  CloseHandle(port_);
  port_ = INVALID_HANDLE_VALUE;
  ResetEvent(readEvent_);
}

void WinSerialPort::GoneAway() {
  // Closed, the next send fails and its wait ends by its limit; the dead
  // handle would otherwise signal its read again and again.
  lost_ = true;
  Close();
}

bool WinSerialPort::StartRead() {
  read_ = OVERLAPPED{};
  read_.hEvent = readEvent_;
  if (ReadFile(port_, buffer_, sizeof buffer_, nullptr, &read_) || GetLastError() == ERROR_IO_PENDING) {
    reading_ = true;
    return true;
  }
  GoneAway();
  return false;
}

bool WinSerialPort::ArmRxWait() {
  comm_ = OVERLAPPED{};
  comm_.hEvent = commEvent_;
  mask_ = 0;
  if (!WaitCommEvent(port_, &mask_, &comm_) && GetLastError() != ERROR_IO_PENDING) {
    GoneAway();
    return false;
  }
  waitingRx_ = true;
  // A byte that came between the empty read and the wait signals nothing.
  COMSTAT stat{};
  DWORD errors = 0;
  if (ClearCommError(port_, &errors, &stat) && stat.cbInQue > 0) SetEvent(commEvent_);
  return true;
}

HANDLE WinSerialPort::WaitHandle() const {
  if (!IsOpen()) return nullptr;
  if (reading_) return readEvent_;
  return waitingRx_ ? commEvent_ : nullptr;
}

bool WinSerialPort::Poll() {
  const bool wasOpen = IsOpen();
  bool any = false;
  while (IsOpen()) {
    if (waitingRx_) {
      // Waiting for a byte: go on only once one has come.
      if (WaitForSingleObject(commEvent_, 0) != WAIT_OBJECT_0) break;
      EndRxWait();
    }
    if (!reading_ && !StartRead()) break;
    DWORD n = 0;
    if (!GetOverlappedResult(port_, &read_, &n, FALSE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_INCOMPLETE) break;  // the read waits for its first byte
      reading_ = false;
      if (error == ERROR_OPERATION_ABORTED) continue;  // a purge's, not the line's
      GoneAway();
      break;
    }
    reading_ = false;
    if (n == 0) {
      // Nothing there; the read returned at once. Sleep on the arrival.
      ArmRxWait();
      break;
    }
    Deliver(buffer_, n);
    any = true;
  }
  // A line that went away is news for the wait too.
  return any || (wasOpen && !IsOpen());
}

void WinSerialPort::EndRxWait() {
  if (!waitingRx_) return;
  DWORD n = 0;
  if (!GetOverlappedResult(port_, &comm_, &n, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE) {
    // Signalled by ArmRxWait for bytes already there: the wait is still on.
    SetCommMask(port_, EV_RXCHAR);  // ends the pending wait
    GetOverlappedResult(port_, &comm_, &n, TRUE);
  }
  ResetEvent(commEvent_);
  waitingRx_ = false;
}

void WinSerialPort::DropFinishedRead() {
  // A read that has finished holds bytes received but not handed on.
  DWORD n = 0;
  if (reading_ && GetOverlappedResult(port_, &read_, &n, FALSE)) reading_ = false;
}

void WinSerialPort::DiscardInput() {
  if (!IsOpen()) return;
  PurgeComm(port_, PURGE_RXCLEAR);
  DropFinishedRead();
}

void WinSerialPort::DiscardOutput() {
  if (IsOpen()) PurgeComm(port_, PURGE_TXCLEAR | PURGE_TXABORT);
}

void WinSerialPort::DiscardInputAndOutput() {
  if (!IsOpen()) return;
  PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_TXABORT);
  DropFinishedRead();
}

bool WinSerialPort::Write(const uint8_t* data, size_t size) {
  if (!IsOpen()) return false;
  OVERLAPPED write{};
  write.hEvent = writeEvent_;
  ResetEvent(writeEvent_);
  const DWORD count = static_cast<DWORD>(size);
  if (!WriteFile(port_, data, count, nullptr, &write)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    // 10 bits a byte on the line.
    const DWORD lineMs = static_cast<DWORD>(size * 10 * 1000 / static_cast<size_t>(line_.baud > 0 ? line_.baud : 1));
    if (WaitForSingleObject(writeEvent_, lineMs + kWriteSlackMs) != WAIT_OBJECT_0) {
      CancelIoEx(port_, &write);
      DWORD n = 0;
      GetOverlappedResult(port_, &write, &n, TRUE);
      return false;
    }
  }
  DWORD written = 0;
  return GetOverlappedResult(port_, &write, &written, TRUE) && written == count;
}

}  // namespace ve2
