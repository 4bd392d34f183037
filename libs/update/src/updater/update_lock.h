#pragma once

#include <filesystem>

#include "updater/result.h"

namespace talvora::updater {

// An exclusive lock on the folder that holds the executable, so that two
// updates never swap the same files at once. On POSIX it is a flock on the
// folder itself: no lock file joins the files beside the executable.
class UpdateLock {
 public:
  UpdateLock(UpdateLock&& other) noexcept;
  UpdateLock& operator=(UpdateLock&& other) noexcept;
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  ~UpdateLock();

  // Takes the lock without waiting. Fails when another update holds it, and
  // equally when it cannot be taken at all (a folder that cannot be opened, a
  // file system without locks): an update never runs unlocked.
  static Result<UpdateLock> take(const std::filesystem::path& folder);

 private:
  explicit UpdateLock(int handle) : handle_(handle) {}
  int handle_ = -1;
};

// The line's text when the lock cannot be taken for `reason`.
std::string lock_refused_message(const std::filesystem::path& folder, const std::string& reason,
                                 bool no_locks_there);

}  // namespace talvora::updater
