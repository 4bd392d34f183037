/*
 * Turns an error code into text for the user. A code of a system category yields a number, from
 * which message and kind follow; other codes fall back to their category's name and message. The
 * listen error wraps that text and adds advice chosen by kind.
 */
#include "ui/os_error.h"

#include <asio/error.hpp>

#include "ui/os_error_kind.h"

namespace talvora::ui {

std::optional<int> os_error_number(const std::error_code& error) {
  // Categories compare by address, and Asio's may be a separate object, so both are tested.
  if (error.category() == std::system_category() ||
      error.category() == asio::error::get_system_category()) {
    return error.value();
  }
  return std::nullopt;
}

std::string describe_os_error(const std::error_code& error) {
  const std::optional<int> number = os_error_number(error);
  if (!number) return std::string(error.category().name()) + ": " + error.message();
  std::string out = os_error_message(*number);
  out.append(" (").append(os_error_kind(*number)).append(", os error ");
  out.append(std::to_string(*number)).append(")");
  return out;
}

std::string describe_listen_error(const std::string& address, const std::error_code& error) {
  std::string out = "cannot listen on " + address + ": " + describe_os_error(error);
  // By kind, which each platform's numbers map to (WinSock's differ).
  const std::optional<int> number = os_error_number(error);
  // Without a number the kind is empty, so no advice is added.
  const std::string_view kind = number ? os_error_kind(*number) : std::string_view();
  if (kind == "AddrInUse") {
    out += "; is another talvora ui running? Choose another port with -p.";
  } else if (kind == "PermissionDenied") {
    out += "; ports below 1024 need privileges. Choose another port with -p.";
  }
  return out;
}

}  // namespace talvora::ui
