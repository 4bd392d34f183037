#include "updater/updater_context.h"

#include <windows.h>

#include <string>

#include "updater/win32_files.h"

namespace talvora::updater {

std::optional<std::filesystem::path> running_executable_path() {
  // Paths may be far longer than MAX_PATH; the call truncates silently, so
  // it is repeated with room to spare until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

// The running executable may be renamed but not replaced or deleted; a
// rename that replaces another file is one step, and is on disk when it
// returns.
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(extended_path(from).c_str(), extended_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_windows_error();
  }
  return {};
}

std::error_code link_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::CreateHardLinkW(extended_path(to).c_str(), extended_path(from).c_str(), nullptr)) {
    return last_windows_error();
  }
  return {};
}

}  // namespace talvora::updater
