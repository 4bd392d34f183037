/*
 * Repeats POSIX write calls, dropping the accepted bytes from the view until it is empty.
 */
#include "text/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace talvora::text {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      // An interrupted wait is no failure: the loop goes round and tries the write again.
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
    } else if (wrote == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace talvora::text
