/*
 * Sorts errno values into the kind names that error texts show and describe_listen_error compares
 * as strings, so a renamed kind must change there too.
 */
#include <cerrno>
#include <system_error>

#include "ui/os_error_kind.h"

namespace talvora::ui {

std::string_view os_error_kind(int code) {
  switch (code) {
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    // Both refusals share one kind, so either brings the advice about ports.
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ECONNRESET:
      return "ConnectionReset";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case EINTR:
      return "Interrupted";
    case EINVAL:
      return "InvalidInput";
    case ENOMEM:
      return "OutOfMemory";
    default:
      return "Uncategorized";
  }
}

std::string os_error_message(int code) { return std::system_category().message(code); }

}  // namespace talvora::ui
