#include "platform/qt/portlist.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace ve2 {

std::vector<PortInfo> AvailablePorts() {
  std::vector<PortInfo> ports;
  for (const QSerialPortInfo& q : QSerialPortInfo::availablePorts()) {
    PortInfo p;
    // The name the port setting takes: COM4 on Windows (not \\.\COM4),
    // elsewhere the device's path.
#ifdef _WIN32
    p.name = q.portName().toStdString();
#else
    p.name = (q.systemLocation().isEmpty() ? q.portName() : q.systemLocation()).toStdString();
#endif
    p.description = q.description().toStdString();
    p.manufacturer = q.manufacturer().toStdString();
    if (q.hasVendorIdentifier()) p.vendorId = q.vendorIdentifier();
    if (q.hasProductIdentifier()) p.productId = q.productIdentifier();
    ports.push_back(std::move(p));
  }
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
  return ports;
}

}  // namespace ve2
