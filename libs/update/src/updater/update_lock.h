#pragma once

#include <filesystem>
#include <optional>

#include "updater/result.h"

namespace talvora::updater {

// An exclusive lock on the folder that holds the executable, so that two
// updates never swap the same files at once. It is a flock on the folder
// itself: no lock file joins the files beside the executable.
class UpdateLock {
 public:
  UpdateLock() = default;  // holds nothing
  UpdateLock(UpdateLock&& other) noexcept;
  UpdateLock& operator=(UpdateLock&& other) noexcept;
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  ~UpdateLock();

  // Takes the lock without waiting; fails when another update holds it. A
  // folder that cannot be found or opened gives a lock that holds nothing:
  // the swap then fails with a message of its own.
  static Result<UpdateLock> take(const std::optional<std::filesystem::path>& executable);

  bool held() const { return fd_ >= 0; }

 private:
  explicit UpdateLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace talvora::updater
