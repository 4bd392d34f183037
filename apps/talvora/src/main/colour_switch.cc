/*
 * Settles whether output is coloured, keeping the rule apart from the process's real environment
 * so that it can run on any lookup.
 */
#include "main/colour_switch.h"

#include <cstdlib>

#include "main/console_platform.h"

namespace talvora::console {

bool decide_colour(const EnvLookup& env, bool stdout_is_terminal) {
  // A value that is present but empty also differs from "0", so it forces colour too.
  if (auto force = env("CLICOLOR_FORCE"); force && *force != "0") return true;
  if (env("NO_COLOR")) return false;
  auto clicolor = env("CLICOLOR");
  return (!clicolor || *clicolor != "0") && stdout_is_terminal;
}

bool colour_enabled() {
  static const bool enabled = decide_colour(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      stdout_is_terminal());
  return enabled;
}

}  // namespace talvora::console
