#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace talvora::ui {

// The errno value behind `error`, whether it comes from the standard library
// or from Asio's own system category; nullopt for other kinds of error.
std::optional<int> os_error_number(const std::error_code& error);

// A one-line description of a failed system call that names the system's
// message, the error's kind and its code, e.g.
// Address already in use (AddrInUse, os error 98).
std::string describe_os_error(const std::error_code& error);

// Why the HUD cannot listen on `address` ("127.0.0.1:7878"), and what the
// user can do about it.
std::string describe_listen_error(const std::string& address, const std::error_code& error);

}  // namespace talvora::ui
