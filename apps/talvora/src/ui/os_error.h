#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace talvora::ui {

// The errno value behind `error`, whether it comes from the standard library
// or from Asio's own system category; nullopt for other kinds of error.
std::optional<int> os_error_number(const std::error_code& error);

// A one-line description of a failed system call that names the error code,
// its kind and the system's message, e.g.
// Os { code: 98, kind: AddrInUse, message: "Address already in use" }.
std::string describe_os_error(const std::error_code& error);

}  // namespace talvora::ui
