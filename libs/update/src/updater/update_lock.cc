#include "updater/update_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace talvora::updater {

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UpdateLock::~UpdateLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

Result<UpdateLock> UpdateLock::take(const std::optional<std::filesystem::path>& executable) {
  if (!executable || executable->empty()) return UpdateLock{};
  const std::filesystem::path folder = executable->parent_path();
  if (folder.empty()) return UpdateLock{};
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return UpdateLock{};
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return Error{"Another update is already running in " + folder.string()};
    }
    return UpdateLock{};  // no locks on this file system: go on as before
  }
  return UpdateLock{fd};
}

}  // namespace talvora::updater
