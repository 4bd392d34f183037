#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/result.h"

namespace talvora::updater {

// Every build carries its version in its bytes as "talvora-build-version:",
// the version (1 to 64 digits, letters, '.', '+' or '-') and a NUL byte.
// Returns the versions of every such marker in `bytes`, in order.
std::vector<std::string> find_version_markers(std::span<const unsigned char> bytes);

// Accepts a build only when it carries at least one marker and every marker
// names the announced version (neither newer nor older than it).
VoidResult check_build_version(std::span<const unsigned char> bytes, std::string_view announced);

}  // namespace talvora::updater
