// The system DLLs that only some commands need (the sockets for the HUD;
// WinHTTP, CNG and what libgcrypt calls for the update) are linked through
// delay-load import libraries (cmake/delay_load.cmake): the first call of one
// of their functions loads the DLL, and a console command loads none of them.
// mingw-w64's helper that does the loading asks this hook first; left to
// itself it would call LoadLibraryA, whose search begins in the program's
// folder and reaches the current one.

#include <windows.h>
// After windows.h.
#include <delayimp.h>

#include <cstdio>
#include <cstring>

#include "os/system_library.h"

namespace talvora::os {

HMODULE load_system_library(const char* file_name) {
  // The names are the import libraries' own: ASCII.
  wchar_t wide[MAX_PATH] = {};
  const std::size_t length = std::strlen(file_name);
  if (length >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  for (std::size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(file_name[i]);
  return LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

namespace {

FARPROC WINAPI load_from_system_folder(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  if (HMODULE module = load_system_library(info->szDll)) {
    return reinterpret_cast<FARPROC>(module);
  }
  // Returning null would let the helper search the other folders. A system
  // DLL missing from the system folder leaves nothing sensible to do.
  const DWORD error = GetLastError();
  std::fprintf(stderr, "Error: cannot load %s from the system folder (os error %lu)\n", info->szDll,
               error);
  std::fflush(stderr);
  ExitProcess(1);
}

}  // namespace
}  // namespace talvora::os

// The helper's hook, found by name; the link keeps this definition
// (libs/os/CMakeLists.txt), not mingw-w64's empty one.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = talvora::os::load_from_system_folder;
}
