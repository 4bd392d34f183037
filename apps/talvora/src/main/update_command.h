#pragma once

#include <string>

#include <asio/awaitable.hpp>

namespace talvora::console {

// Reads the announcement (a file path, or "-" for standard input), runs the
// verified update to its end and gives the exit status: 0 when the executable
// was swapped, 1 otherwise. Every failure is one "[OTA UPDATER] " line on
// standard error, an announcement that cannot be read or decoded included.
asio::awaitable<int> run_update_command(std::string announcement);

}  // namespace talvora::console
