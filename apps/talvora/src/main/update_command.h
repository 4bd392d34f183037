#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "talvora/result.h"

namespace talvora::console {

// Reads the announcement (a file path, or "-" for standard input), runs the
// verified update to its end and tells whether the executable was swapped.
// An announcement that cannot be read or decoded is an error.
asio::awaitable<Result<bool>> run_update_command(std::string announcement);

}  // namespace talvora::console
