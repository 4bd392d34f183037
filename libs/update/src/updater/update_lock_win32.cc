#include "updater/update_lock.h"

#include <windows.h>

#include <utility>

#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

// Windows cannot lock a folder, and renaming the executable would move a
// lock taken on it. The lock is a file of its own in the folder, opened with
// no sharing at all, so that a second update cannot open it; it is deleted
// when the last handle closes, also when the process is killed.
constexpr wchar_t kLockName[] = L".update.lock";

// 64-bit Windows keeps handles within 32 bits, so that they survive the trip
// through 32-bit processes; an int holds them as HandleToLong does.
int to_int(HANDLE handle) { return static_cast<int>(::HandleToLong(handle)); }
HANDLE to_handle(int value) { return ::LongToHandle(value); }

}  // namespace

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::CloseHandle(to_handle(fd_));
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UpdateLock::~UpdateLock() {
  if (fd_ >= 0) ::CloseHandle(to_handle(fd_));
}

Result<UpdateLock> UpdateLock::take(const std::optional<std::filesystem::path>& executable) {
  if (!executable || executable->empty()) return UpdateLock{};
  const std::filesystem::path folder = executable->parent_path();
  if (folder.empty()) return UpdateLock{};
  // Never follows a link planted under the lock's name: the link itself is
  // opened (and deleted at the end).
  const HANDLE file = ::CreateFileW(
      extended_path(folder / kLockName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const std::string where = utf8_path(folder);
    if (error == ERROR_SHARING_VIOLATION) {
      return Error{"Another update is already running in " + where};
    }
    return Error{"Cannot take the update lock in " + where + ": " + windows_error_text(error)};
  }
  const int handle = to_int(file);
  if (handle < 0) {  // never seen: handles are small positive numbers
    ::CloseHandle(file);
    return Error{"Cannot take the update lock: unexpected handle value"};
  }
  return UpdateLock{handle};
}

}  // namespace talvora::updater
