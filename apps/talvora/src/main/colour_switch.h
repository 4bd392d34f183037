#pragma once

#include <functional>
#include <optional>
#include <string>

namespace talvora::console {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// CLICOLOR_FORCE (not "0") forces colour; otherwise NO_COLOR (any value)
// disables it; otherwise colour is on when CLICOLOR is unset or not "0" and
// standard output is a terminal.
bool decide_colour(const EnvLookup& env, bool stdout_is_terminal);

// The process-wide decision, taken on first use and kept for the run.
bool colour_enabled();

}  // namespace talvora::console
