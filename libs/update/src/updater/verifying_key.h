#pragma once

#include <string>

namespace talvora::updater {

// The public half of the release signing key, as 64 lower-case hex digits;
// chosen when the program is configured (TALVORA_UPDATE_PUBLIC_KEY).
const std::string& builtin_update_verifying_key();

}  // namespace talvora::updater
