/*
 * Gives Windows error codes readable texts and a category of their own, and checks whether an open
 * file lies in a given folder. A code travels as an error_code, and its text is looked up only
 * when the message is asked for. The folder check reports through the same codes and compares the
 * paths that the system resolved for two handles.
 */
#include "updater/win32_files.h"

#include <algorithm>
#include <optional>

#include "os/extended_path.h"
#include "text/wide.h"

namespace talvora::updater {
namespace {

// std::system_category() of this C++ library does not know Windows' texts.
class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    switch (static_cast<DWORD>(code)) {
      case kIsAFolder:
        return "it is a folder (or a link to one), not a file";
      case kNotFollowed:
        return "it is a link to a file elsewhere, which the updater does not follow";
      default:
        return windows_error_text(static_cast<DWORD>(code));
    }
  }
};

// Error categories compare by address, so is_windows_error depends on this being the single
// instance in use.
const WindowsCategory& windows_category() {
  static const WindowsCategory category;
  return category;
}

}  // namespace

std::string windows_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and stores its address through the cast pointer, hence
  // LocalFree below. Inserts are ignored because no arguments are passed for placeholders such as
  // %1.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (!text.empty() && text.back() == L'.') text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  return text::utf8_of(text);
}

std::error_code windows_error(DWORD code) { return {static_cast<int>(code), windows_category()}; }

namespace {

// The path that the system resolved for the open `entry`, or nothing.
std::optional<std::wstring> final_path(HANDLE entry) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(entry, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::nullopt;
    // A length below the buffer's size is the path without its NUL; otherwise it is the size
    // needed. A path of 300 characters returns 301 at first, and the second attempt, with room for
    // 302, succeeds.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return std::nullopt;
}

}  // namespace

std::error_code check_in_folder(HANDLE entry, DWORD attributes,
                                const std::filesystem::path& folder) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {};
  // The folder is resolved through its own handle, so that a junction on the way to it changes
  // both paths alike. Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE opened = ::CreateFileW(os::extended_path(folder).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return last_windows_error();
  const std::optional<std::wstring> folder_path = final_path(opened);
  ::CloseHandle(opened);
  const std::optional<std::wstring> entry_path = final_path(entry);
  if (!folder_path || !entry_path) return last_windows_error();
  if (std::filesystem::path(*entry_path).parent_path() != std::filesystem::path(*folder_path)) {
    return windows_error(kNotFollowed);
  }
  return {};
}

bool is_windows_error(const std::error_code& error, std::initializer_list<DWORD> codes) {
  // The number alone is not enough: 5 is access denied on Windows but EIO in the generic category.
  return error.category() == windows_category() &&
         std::ranges::find(codes, static_cast<DWORD>(error.value())) != codes.end();
}

}  // namespace talvora::updater
