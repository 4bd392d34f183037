#include "ui/os_error.h"

#include <cerrno>
#include <string_view>

#include <asio/error.hpp>

namespace talvora::ui {
namespace {

std::string_view kind_of(int code) {
  switch (code) {
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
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

}  // namespace

std::optional<int> os_error_number(const std::error_code& error) {
  if (error.category() == std::system_category() ||
      error.category() == asio::error::get_system_category()) {
    return error.value();
  }
  return std::nullopt;
}

std::string describe_os_error(const std::error_code& error) {
  const std::optional<int> number = os_error_number(error);
  if (!number) return std::string(error.category().name()) + ": " + error.message();
  std::string out = "Os { code: ";
  out.append(std::to_string(*number));
  out.append(", kind: ").append(kind_of(*number));
  out.append(", message: \"").append(std::system_category().message(*number)).append("\" }");
  return out;
}

}  // namespace talvora::ui
