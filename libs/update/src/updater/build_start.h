#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace talvora::updater {

// How one run of a build with `--version` ended, and the first bytes it wrote
// on each stream (at most kStartLineLimit + 1 of each: enough for a line).
struct BuildStart {
  enum class Ending { NotStarted, Exited, Signalled, TimedOut };
  Ending ending = Ending::NotStarted;
  std::error_code error;     // NotStarted: the system's reason
  unsigned long code = 0;    // Exited: the exit status; Signalled: the signal
  std::string signal_name;   // Signalled: "SIGSEGV", when the system names it
  std::string output;        // standard output
  std::string error_output;  // standard error
};

inline constexpr std::size_t kStartLineLimit = 1024;
inline constexpr std::chrono::seconds kStartDeadline{10};

// Runs the closed file `build` once as `build --version`: standard input
// empty, both output streams captured (read as they come, so no amount of
// output blocks it), never shown. Killed and reaped at `deadline`, so it
// never outlives the call (on Windows, nor does anything it started).
BuildStart run_build_once(const std::filesystem::path& build, std::chrono::milliseconds deadline);

// The update's own run: `run_build_once` with kStartDeadline.
BuildStart start_build(const std::filesystem::path& build);

}  // namespace talvora::updater
