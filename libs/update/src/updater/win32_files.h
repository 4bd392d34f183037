#pragma once

#include <windows.h>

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

}  // namespace talvora::updater
