#include <io.h>
#include <windows.h>

#include <algorithm>

#include "mcp/line_input.h"

namespace talvora::mcp {
namespace {

HANDLE handle_of(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// The handle itself, not the C runtime's text mode: every byte as sent.
InputRead read_input(int fd, char* into, std::size_t room) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return {InputRead::Outcome::Ended};
  DWORD got = 0;
  const auto size = static_cast<DWORD>(std::min<std::size_t>(room, 1U << 30));
  if (ReadFile(handle, into, size, &got, nullptr)) {
    // Nothing read is the end: of a file, or of a pipe whose writer closed
    // it (Windows itself reports ERROR_BROKEN_PIPE there instead).
    if (got > 0) return {InputRead::Outcome::Read, got};
    return {InputRead::Outcome::Ended};
  }
  switch (GetLastError()) {
    case ERROR_BROKEN_PIPE:  // the writer closed its end
    case ERROR_HANDLE_EOF:
    case ERROR_INVALID_HANDLE:
    case ERROR_OPERATION_ABORTED:  // console input cancelled (Ctrl+C)
      return {InputRead::Outcome::Ended};
    default:
      return {InputRead::Outcome::Failed};
  }
}

bool input_waiting(int fd) {
  const HANDLE handle = handle_of(fd);
  DWORD available = 0;
  // Not a pipe, or a broken one: the read will tell.
  if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return true;
  return available > 0;
}

// An anonymous pipe has no wait that does not read; ReadFile waits.
void wait_for_input(int) {}

}  // namespace talvora::mcp
