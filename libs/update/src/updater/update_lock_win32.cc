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

// A folder or junction under the lock's name is refused, and so is a name
// that leads out of the folder (Wine follows a Unix link even where asked
// not to, and the lock is deleted on close).
std::error_code check_lock_name(const std::filesystem::path& path) {
  const HANDLE entry =
      ::CreateFileW(os::extended_path(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return {};  // absent, or held by another update
  FILE_ATTRIBUTE_TAG_INFO tag{};
  std::error_code error;
  if (!::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) {
    error = last_windows_error();
  } else if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = windows_error(kIsAFolder);
  } else {
    error = check_in_folder(entry, tag.FileAttributes, path.parent_path());
  }
  ::CloseHandle(entry);
  return error;
}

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
  if (const std::error_code error = check_lock_name(folder / kLockName)) {
    return Error{lock_refused_message(
        folder, path_text(folder / kLockName) + " is in the way: " + error.message(), false)};
  }
  // A link planted under the lock's name meanwhile is opened itself (and
  // deleted at the end) where Windows honours the flag.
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
