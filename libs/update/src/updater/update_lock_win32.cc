#include "updater/update_lock.h"

#include <windows.h>

#include <utility>

#include "os/extended_path.h"
#include "updater/update_files.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

// Windows cannot lock a folder, and renaming the executable would move a
// lock taken on it. The lock is a file of its own in the folder, opened with
// no sharing at all, so that a second update cannot open it; it is deleted
// when its handle closes, also when the process is killed.
constexpr wchar_t kLockName[] = L".update.lock";

// 64-bit Windows keeps handles within 32 bits, so that they survive the trip
// through 32-bit processes; an int holds them as HandleToLong does.
int to_int(HANDLE handle) { return static_cast<int>(::HandleToLong(handle)); }
HANDLE to_handle(int value) { return ::LongToHandle(value); }

}  // namespace

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::CloseHandle(to_handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

UpdateLock::~UpdateLock() {
  if (handle_ >= 0) ::CloseHandle(to_handle(handle_));
}

Result<UpdateLock> UpdateLock::take(const std::filesystem::path& folder) {
  // A link planted under the lock's name is opened itself, never followed
  // (and deleted at the end).
  const HANDLE file = ::CreateFileW(
      os::extended_path(folder / kLockName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
      nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return Error{"Another update is already running in " + path_text(folder)};
    }
    return Error{lock_refused_message(folder, windows_error_text(error), false)};
  }
  const int handle = to_int(file);
  if (handle < 0) {  // never seen: handles are small positive numbers
    ::CloseHandle(file);
    return Error{lock_refused_message(folder, "unexpected handle value", false)};
  }
  return UpdateLock{handle};
}

}  // namespace talvora::updater
