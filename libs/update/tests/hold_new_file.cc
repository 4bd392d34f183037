// Stands for a virus scanner: waits for an update's staging file in a
// folder, opens it for reading, sharing only reading, as soon as the update
// has closed it, and holds it for a while, so that Windows refuses to rename
// or delete it meanwhile.
//
//   hold_new_file.exe FOLDER MILLISECONDS
//
// Exit status 0 when it held the file, 1 when the file went before it could
// be opened, 2 when none appeared within a minute.

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 3;
  const std::wstring folder = argv[1];
  const DWORD hold = static_cast<DWORD>(std::stoul(argv[2]));
  std::wstring staging;
  for (int waited = 0; staging.empty(); ++waited) {
    if (waited > 60'000) return 2;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\.update_new_*.tmp").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      staging = folder + L"\\" + found.cFileName;
      ::FindClose(search);
    } else {
      ::Sleep(1);
    }
  }
  // Refused while the update writes it; the first open that succeeds comes
  // right after the update closed it.
  for (;;) {
    const HANDLE file = ::CreateFileW(staging.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ::Sleep(hold);
      ::CloseHandle(file);
      return 0;
    }
    if (::GetLastError() != ERROR_SHARING_VIOLATION) return 1;
  }
}
