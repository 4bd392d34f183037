#pragma once

#include <string_view>

namespace talvora::updater {

// Whether `available` names a later version than `running`. Both are dotted
// unsigned numbers after trimming and dropping leading lower-case "v"s; pieces
// that are not numbers are left out and missing positions count as 0.
bool is_newer_version(std::string_view running, std::string_view available);

}  // namespace talvora::updater
