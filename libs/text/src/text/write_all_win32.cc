#include <io.h>
#include <windows.h>

#include <algorithm>

#include "text/write_all.h"

namespace talvora::text {

// Through the handle, not the C runtime, so that no byte is translated and a
// closed pipe (ERROR_NO_DATA, ERROR_BROKEN_PIPE) is a failed write.
bool write_all(int fd, std::string_view bytes) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes.data(), part, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

}  // namespace talvora::text
