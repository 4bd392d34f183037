#pragma once

// An anonymous pipe of C runtime descriptors, on either platform: Windows'
// runtime names the calls differently and must be asked for binary mode.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstddef>

namespace talvora::mcp::testing {

inline bool open_pipe(int fds[2]) {
#ifdef _WIN32
  return ::_pipe(fds, 65536, _O_BINARY) == 0;
#else
  return ::pipe(fds) == 0;
#endif
}

inline long write_to(int fd, const char* bytes, std::size_t size) {
#ifdef _WIN32
  return ::_write(fd, bytes, static_cast<unsigned>(size));
#else
  return static_cast<long>(::write(fd, bytes, size));
#endif
}

inline void close_fd(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

}  // namespace talvora::mcp::testing
