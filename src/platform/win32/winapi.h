// The Windows API for this folder: Winsock before windows.h, and without
// winbase.h's Yield macro, which would eat Clock::Yield.
#pragma once

#include <winsock2.h>
#include <windows.h>

#undef Yield
