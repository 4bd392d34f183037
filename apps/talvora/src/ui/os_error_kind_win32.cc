/*
 * Gives Windows error numbers the kind names that errno values get on POSIX, and fetches the
 * system's text for them.
 */
#include <windows.h>
#include <winsock2.h>

#include <string>

#include "ui/os_error_kind.h"

namespace talvora::ui {

// Windows reports socket failures as WSA codes, files and memory as its own.
std::string_view os_error_kind(int code) {
  switch (code) {
    case WSAEADDRINUSE:
      return "AddrInUse";
    case WSAEADDRNOTAVAIL:
      return "AddrNotAvailable";
    case WSAEACCES:
    case ERROR_ACCESS_DENIED:
      return "PermissionDenied";
    case WSAECONNABORTED:
      return "ConnectionAborted";
    case WSAECONNRESET:
      return "ConnectionReset";
    case WSAECONNREFUSED:
      return "ConnectionRefused";
    case WSAEINTR:
      return "Interrupted";
    case WSAEINVAL:
    case ERROR_INVALID_PARAMETER:
      return "InvalidInput";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "OutOfMemory";
    default:
      return "Uncategorized";
  }
}

// The system's own text, as UTF-8, without the line break it ends with.
std::string os_error_message(int code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
  // argument, hence the cast. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no
  // arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    const int wide = static_cast<int>(length);
    // This call only measures. The input length excludes the terminating null, so the size does
    // too and the string gets no stray null at its end.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      message.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, text, wide, message.data(), size, nullptr, nullptr);
    }
  }
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  // Covers a number without a system text as well as a failed conversion: 99999 could give
  // "Unknown error 99999".
  if (message.empty()) message = "Unknown error " + std::to_string(code);
  return message;
}

}  // namespace talvora::ui
