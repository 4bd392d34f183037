#pragma once

#include <windows.h>

namespace talvora::os {

// Loads a DLL of the system's by its file name, from the system folder and
// nowhere else: not the program's folder, not the current one, not PATH, so
// that a file planted there is never loaded. Null on failure, with
// GetLastError set. Every delay-loaded DLL comes through here (see
// delay_load_win32.cc).
HMODULE load_system_library(const char* file_name);

}  // namespace talvora::os
