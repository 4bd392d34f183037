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
  std::string out = std::system_category().message(*number);
  out.append(" (").append(kind_of(*number)).append(", os error ");
  out.append(std::to_string(*number)).append(")");
  return out;
}

std::string describe_listen_error(const std::string& address, const std::error_code& error) {
  std::string out = "cannot listen on " + address + ": " + describe_os_error(error);
  switch (os_error_number(error).value_or(0)) {
    case EADDRINUSE:
      out += "; is another talvora ui running? Choose another port with -p.";
      break;
    case EACCES:
    case EPERM:
      out += "; ports below 1024 need privileges. Choose another port with -p.";
      break;
    default:
      break;
  }
  return out;
}

}  // namespace talvora::ui
