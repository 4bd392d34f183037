/*
 * Locks a folder through one open descriptor, whose number is the lock object's whole state.
 * Taking the lock opens the folder, locks it and hands the descriptor to the object; a move leaves
 * -1 behind, so that one object closes each descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "updater/update_lock.h"

namespace talvora::updater {

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
  if (this != &other) {
    // A lock already held is released before the other one is taken over.
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

UpdateLock::~UpdateLock() {
  if (handle_ >= 0) ::close(handle_);  // closing the last descriptor releases the lock
}

Result<UpdateLock> UpdateLock::take(const std::filesystem::path& folder) {
  // Without O_CLOEXEC a program started by exec would inherit the descriptor and keep the folder
  // locked.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Error{lock_refused_message(folder, std::generic_category().message(errno), false)};
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return Error{"Another update is already running in " + folder.string()};
    }
    const bool no_locks =
        error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
    return Error{lock_refused_message(folder, std::generic_category().message(error), no_locks)};
  }
  return UpdateLock{fd};
}

}  // namespace talvora::updater
