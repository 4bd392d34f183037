#pragma once

#include <cstdlib>
#include <string_view>

// The program the process tests run: this build's own, or the one that
// TALVORA_TEST_EXE names (scripts/test.sh points it at the Windows build,
// started under Wine), so that one suite checks both.
inline const char* program_under_test() {
  const char* other = std::getenv("TALVORA_TEST_EXE");
  return other != nullptr && *other != '\0' ? other : TALVORA_EXE;
}

// Whether that program is the Windows build: the few expectations that name
// the system's own error codes and texts differ, nothing else.
inline bool program_is_windows_build() {
  const char* platform = std::getenv("TALVORA_TEST_PLATFORM");
  return platform != nullptr && std::string_view(platform) == "windows";
}
