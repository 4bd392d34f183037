#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "mcp/line_input.h"

namespace talvora::mcp {

InputRead read_input(int fd, char* into, std::size_t room) {
  for (;;) {
    const ssize_t got = ::read(fd, into, room);
    if (got > 0) return {InputRead::Outcome::Read, static_cast<std::size_t>(got)};
    if (got == 0) return {InputRead::Outcome::Ended};
    if (errno == EBADF) return {InputRead::Outcome::Ended};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started us: wait for data.
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return {InputRead::Outcome::Failed};
      continue;
    }
    return {InputRead::Outcome::Failed};
  }
}

bool input_waiting(int fd) {
  // poll(2) skips negative descriptors; read(2) reports them.
  if (fd < 0) return true;
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) != 0;  // readable, ended or failed: read(2) will tell
}

void wait_for_input(int fd) {
  if (fd < 0) return;
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace talvora::mcp
