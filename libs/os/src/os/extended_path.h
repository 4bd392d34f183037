#pragma once

#include <filesystem>
#include <string>

namespace talvora::os {

// `path` in the form that Windows' wide file functions take at any length,
// whether or not the system's LongPathsEnabled switch is on: made absolute by
// the system's own rules (GetFullPathNameW: the current folder, "." and "..",
// trailing dots and spaces), then given the "\\?\" prefix, which turns that
// rewriting off. It names the file that `path` itself names. Names already in
// the "\\?\" or "\\.\" (device) form, and names the system cannot make
// absolute, are left as they are.
std::wstring extended_path(const std::filesystem::path& path);

}  // namespace talvora::os
