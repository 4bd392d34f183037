#include "updater/terminal.h"

#include <windows.h>

#include "text/write_all.h"

namespace talvora::updater {

// A console handle, not a pipe or a file: only there is a line redrawn.
bool standard_error_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void write_standard_error(std::string_view bytes) { text::write_all(2, bytes); }

}  // namespace talvora::updater
