#include "updater/update_lock.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "os/extended_path.h"
#include "updater/temporary_file.h"
#include "updater/update_files.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

// Windows cannot lock a folder, and renaming the executable would move a
// lock taken on it. The lock is a file of its own in the folder, opened with
// no sharing at all, so that a second update cannot open it; it is deleted
// when its handle closes, also when the process is killed.
constexpr wchar_t kLockName[] = L".update.lock";
constexpr char kHasOtherNames[] =
    "it is a file with other names (hard links); delete it and update again";

// 64-bit Windows keeps handles within 32 bits, so that they survive the trip
// through 32-bit processes; an int holds them as HandleToLong does.
int to_int(HANDLE handle) { return static_cast<int>(::HandleToLong(handle)); }
HANDLE to_handle(int value) { return ::LongToHandle(value); }

// A folder or junction under the lock's name is refused, and so is a name
// that leads out of the folder (Wine follows a Unix link even where asked
// not to, and the lock is deleted on close), and a file with other names
// (hard links): the lock would be another file's, held open without
// sharing (a second name of the running executable cannot even be opened
// so) and one of its names deleted at the end.
std::optional<std::string> lock_name_in_the_way(const std::filesystem::path& path) {
  const HANDLE entry =
      ::CreateFileW(os::extended_path(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return std::nullopt;  // absent, or held by another update
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  std::optional<std::string> reason;
  if (!::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) {
    reason = last_windows_error().message();
  } else if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = windows_error(kIsAFolder).message();
  } else if (const std::error_code elsewhere =
                 check_in_folder(entry, tag.FileAttributes, path.parent_path())) {
    reason = elsewhere.message();
  } else if (!::GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard)) {
    reason = last_windows_error().message();
  } else if (standard.NumberOfLinks > 1) {
    reason = kHasOtherNames;
  }
  ::CloseHandle(entry);
  return reason;
}

// Whether nothing at all is at `path`.
bool is_absent(const std::filesystem::path& path) {
  if (::GetFileAttributesW(os::extended_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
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
  const std::filesystem::path lock = folder / kLockName;
  if (const std::optional<std::string> reason = lock_name_in_the_way(lock)) {
    return Error{
        lock_refused_message(folder, path_text(lock) + " is in the way: " + *reason, false)};
  }
  // A link planted under the lock's name meanwhile is opened itself (and
  // deleted at the end) where Windows honours the flag.
  const HANDLE file = ::CreateFileW(
      os::extended_path(lock).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return Error{"Another update is already running in " + path_text(folder)};
    }
    // The folder exists but takes no new file (read-only, or no leave to
    // write there): the refusal the staging file would meet on Linux.
    if (is_absent(lock) && !is_absent(folder)) {
      return Error{std::string(kStagingFailed) + ": cannot create a file in " + path_text(folder) +
                   ": " + windows_error_text(error)};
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
