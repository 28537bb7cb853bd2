#include "platform/win32/winserialport.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/platformtexts.h"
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
    case ERROR_ACCESS_DENIED:
      // A serial port opens for one program at a time; Windows refuses the
      // second with "access denied", Wine with a sharing violation. No
      // permission guards a COM port.
      return PortFailure::Busy;
    default:
      return PortFailure::Other;
  }
}

std::string LineText(const LineSettings& line) {
  return PlatformT(PlatformText::LineRate, {std::to_string(line.baud), line.rtscts ? ", RTS/CTS" : ""});
}

}  // namespace

std::string OpenFailureText(const std::string& port, DWORD error) {
  return PortFailureText(FailureOf(error), port, SystemMessage(error), std::nullopt);
}

WinSerialPort::WinSerialPort()
    : readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WinSerialPort::~WinSerialPort() {
  Close();
  CloseHandle(readEvent_);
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
    reason_ = OpenFailureText(name_, GetLastError());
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
  // A read ends as soon as bytes are there, with all that are there; with
  // none it waits for the first, or ends empty after kReadWaitMs. Writes
  // have their own limit (Write).
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kReadWaitMs;
  if (!SetCommTimeouts(port_, &timeouts)) {
    const DWORD error = GetLastError();
    reason_ = PortFailureText(PortFailure::Settings, name_, SystemMessage(error), std::nullopt);
    Close();
    return false;
  }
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
  CloseHandle(port_);
  port_ = INVALID_HANDLE_VALUE;
  ResetEvent(readEvent_);
}

void WinSerialPort::GoneAway(DWORD error) {
  // Closed, the next send fails and its wait ends by its limit; the dead
  // handle would otherwise fail every read again at once.
  lost_ = true;
  reason_ = SystemMessage(error);
  Close();
}

bool WinSerialPort::StartRead() {
  // What is there, at least one byte. Wine ends a read only once its
  // buffer is full, whatever the timeouts say; Windows ends this one as
  // it would a larger one.
  COMSTAT stat{};
  DWORD errors = 0;
  DWORD size = 1;
  if (ClearCommError(port_, &errors, &stat) && stat.cbInQue > 0)
    size = std::min<DWORD>(stat.cbInQue, static_cast<DWORD>(sizeof buffer_));
  read_ = OVERLAPPED{};
  read_.hEvent = readEvent_;
  if (ReadFile(port_, buffer_, size, nullptr, &read_) || GetLastError() == ERROR_IO_PENDING) {
    reading_ = true;
    return true;
  }
  GoneAway(GetLastError());
  return false;
}

HANDLE WinSerialPort::WaitHandle() const { return IsOpen() && reading_ ? readEvent_ : nullptr; }

bool WinSerialPort::Poll() {
  if (!IsOpen()) return false;
  bool any = false;
  // Each read that has ended is taken and the next one started; a read
  // that ends empty leaves the rest to the next poll, so that a driver
  // that ends reads at once cannot keep this loop going.
  for (bool more = true; more && IsOpen();) {
    if (!reading_ && !StartRead()) break;
    DWORD n = 0;
    if (!GetOverlappedResult(port_, &read_, &n, FALSE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_INCOMPLETE) break;  // waits for its first byte
      reading_ = false;
      if (error == ERROR_OPERATION_ABORTED) {
        // Ended by a purge or a driver's own abort, not the line's end: the
        // next read tells which. What it held was thrown away.
        n = 0;
      } else if (error != ERROR_TIMEOUT && error != ERROR_SEM_TIMEOUT && error != WAIT_TIMEOUT) {
        // (A driver may end a read by its time limit as an error.)
        GoneAway(error);
        break;
      }
    } else {
      reading_ = false;
    }
    if (n > 0) {
      Deliver(buffer_, n);
      any = true;
    } else {
      more = false;
    }
    if (!StartRead()) break;
  }
  // A line that went away is news for the wait too.
  return any || lost_;
}

void WinSerialPort::DropFinishedRead() {
  // A read that has ended holds bytes received but not handed on; the one
  // still waiting holds none yet.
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
