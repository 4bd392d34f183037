#pragma once

#include <filesystem>

namespace talvora::updater {

// While an update runs, an interruption (SIGINT, SIGTERM, SIGHUP on POSIX)
// ends it cleanly: the temporary files it tracks are deleted, one line on
// standard error names the interruption, and the process then ends as the
// signal's default action would, so that a shell sees 130, 143 or 129.

// Installs the handlers for its lifetime (restartable system calls); the
// previous handlers come back when the last guard goes.
class InterruptionGuard {
 public:
  InterruptionGuard();
  InterruptionGuard(const InterruptionGuard&) = delete;
  InterruptionGuard& operator=(const InterruptionGuard&) = delete;
  ~InterruptionGuard();
};

// The temporary files that an interruption deletes.
enum class Temporary { Staging, Backup };
void track_temporary(Temporary which, const std::filesystem::path& path);
void untrack_temporary(Temporary which);

// The renames of the swap: an interruption within waits for the scope's end,
// so that the executable and its backup change together or not at all.
class SwapInProgress {
 public:
  SwapInProgress();
  SwapInProgress(const SwapInProgress&) = delete;
  SwapInProgress& operator=(const SwapInProgress&) = delete;
  ~SwapInProgress();
};

// From here on an interruption's line says the new build is in place.
void note_swapped();

// A progress line is on the terminal: an interruption erases it first.
void note_progress_shown(bool shown);

}  // namespace talvora::updater
