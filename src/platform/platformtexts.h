// The texts this layer builds for people: why a port or a file failed, the
// port table. They live in the program's one catalogue, which hands them
// down here when it starts; this layer depends on nothing above it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ve2 {

enum class PlatformText {
  PortNotFound,      // {1} port
  PortBusy,          // {1} port
  PortSettings,      // {1} port
  PortNoAccess,      // {1} port
  PortNoPermission,  // {1} port
  PortRootGroup,     // {1} device name: how to give the port a group
  PortGroup,         // {1} group that grants access
  PortNotOpened,     // {1} port
  NoPorts,
  HeadPort,
  HeadDescription,
  HeadManufacturer,
  LineRate,  // {1} baud, {2} ", RTS/CTS" or nothing
  TcpBadAddress,      // {1} the port text
  TcpCancelled,
  TcpNameTimeout,     // {1} host, {2} seconds
  TcpConnectTimeout,  // {1} host:port, {2} seconds
  IsFolder,
  SystemError,  // {1} number, where the system has no text
  Count
};

// Fills a text's {1}, {2}, … in the language of the run.
using PlatformTextSource = std::string (*)(PlatformText id, std::initializer_list<std::string_view> args);

// Set once, before the first text is needed.
void SetPlatformTextSource(PlatformTextSource source);
std::string PlatformT(PlatformText id, std::initializer_list<std::string_view> args = {});

}  // namespace ve2
