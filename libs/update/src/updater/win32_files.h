#pragma once

#include <windows.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace talvora::updater {

// The system's text for a Windows error code, in UTF-8, without the line end
// and final full stop that the system adds.
std::string windows_error_text(DWORD code);

// A Windows error code as an error_code whose message is the system's text.
std::error_code windows_error(DWORD code);
inline std::error_code last_windows_error() { return windows_error(::GetLastError()); }

// Whether `error` is one of the given Windows codes.
bool is_windows_error(const std::error_code& error, std::initializer_list<DWORD> codes);

// The updater's own codes (bit 29 marks codes that are not the system's),
// with texts of their own.
inline constexpr DWORD kIsAFolder = 0x20000001;    // where a file was expected
inline constexpr DWORD kNotFollowed = 0x20000002;  // a name that leads out of its folder

// No error when the entry open as `entry` (opened with
// FILE_FLAG_OPEN_REPARSE_POINT, with these attributes) is a link or junction
// itself or lies in `folder`; kNotFollowed when the name led elsewhere (Wine
// follows a Unix link even when asked not to).
std::error_code check_in_folder(HANDLE entry, DWORD attributes,
                                const std::filesystem::path& folder);

// Clears the read-only attribute of the file at `path` (in update_files_win32.cc).
std::error_code clear_read_only_attribute(const std::filesystem::path& path);

// Whether `a` and `b` name one file, hard links of each other (in
// update_files_win32.cc): only Windows' swap, which renames the executable
// onto its backup's name, needs to know.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace talvora::updater
