/*
 * Asks GetFullPathNameW for the absolute form of a path, growing the buffer until it fits, then
 * adds the prefix that suits a drive or a network path.
 */
#include "os/extended_path.h"

#include <windows.h>

#include <initializer_list>

namespace talvora::os {
namespace {

bool starts_with_any(const std::wstring& text, std::initializer_list<const wchar_t*> prefixes) {
  for (const wchar_t* prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::wstring extended_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.empty() || starts_with_any(given, {L"\\\\?\\", L"\\\\.\\"})) return given;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return given;
    // On success the length leaves out the terminating null, so it is below the buffer's size;
    // otherwise the loop retries.
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // the size needed, with the terminating null
  }
  if (starts_with_any(full, {L"\\\\?\\", L"\\\\.\\"})) return full;  // "NUL" is "\\.\NUL"
  // \\server\share becomes \\?\UNC\server\share, so the two leading backslashes are dropped first.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace talvora::os
