#include "updater/interruption_win32.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "os/extended_path.h"
#include "text/write_all.h"
#include "updater/interruption.h"

namespace talvora::updater {
namespace {

constexpr int kTemporaries = 2;

// The console's events come on a thread the system starts for each, so
// plain locks serve. The swap holds `swapping` while it renames; an event
// waits for it, and never lets it go.
//
// Windows may hold its own lock on the handler list while a handler runs,
// and SetConsoleCtrlHandler takes that lock: the handler is installed once,
// outside every lock here, and stays (it declines events while no update
// runs), so that no thread ever waits for the list while a handler waits
// for that thread.
std::mutex swapping;
std::mutex state;               // guards what follows
std::condition_variable ended;  // `ending` has dropped to 0
std::optional<std::wstring> tracked[kTemporaries];
int guards = 0;
// Events that found an update running and are ending the process: the
// update neither finishes nor reports success meanwhile.
int ending = 0;
std::atomic<bool> swapped{false};
std::atomic<bool> progress_shown{false};
std::once_flag installed;

std::string line_for(DWORD event, bool after_swap) {
  const char* what = event == CTRL_C_EVENT       ? "Ctrl+C"
                     : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                     : event == CTRL_CLOSE_EVENT ? "the console closing"
                                                 : "the session ending";
  return std::string("[OTA UPDATER] Update interrupted by ") + what +
         (after_swap ? " after the new build was put in place\n"
                     : "; the executable was left unchanged\n");
}

// Ends as Windows ends a program on Ctrl+C, at once: exit handlers would
// run while the other threads stand wherever they are.
void terminate(UINT status) { ::TerminateProcess(::GetCurrentProcess(), status); }

std::atomic<ProcessEnd> process_end{terminate};

// Claims the event for the running update, if one runs: from here on the
// update's guard does not go, nor does a swap scope return, until the
// process ends.
bool claim_event() {
  std::lock_guard lock(state);
  if (guards == 0) return false;
  ++ending;
  return true;
}

// Only a test's ending returns.
void release_event() {
  {
    std::lock_guard lock(state);
    --ending;
  }
  ended.notify_all();
}

// Returns once no event is ending the process (in earnest: never).
void wait_for_events(std::unique_lock<std::mutex>& lock) {
  ended.wait(lock, [] { return ending == 0; });
}

}  // namespace

BOOL WINAPI on_console_event(DWORD event) {
  // Claimed before waiting for the swap: an update whose swap ends meanwhile
  // waits for this event instead of reporting success.
  if (!claim_event()) return FALSE;  // no update: Windows' own handling
  swapping.lock();                   // held until the process ends: no swap starts after this
  clean_up_for_interruption();
  if (progress_shown.load()) text::write_all(2, "\r\x1b[K");
  text::write_all(2, line_for(event, swapped.load()));
  process_end.load()(STATUS_CONTROL_C_EXIT);
  swapping.unlock();
  release_event();
  return TRUE;
}

void replace_process_end(ProcessEnd end) { process_end = end ? end : terminate; }

bool clean_up_for_interruption() {
  std::lock_guard lock(state);
  const bool running = guards > 0;
  for (std::optional<std::wstring>& path : tracked) {
    if (path) ::DeleteFileW(path->c_str());
    path.reset();
  }
  return running;
}

InterruptionGuard::InterruptionGuard() {
  std::call_once(installed, [] { ::SetConsoleCtrlHandler(on_console_event, TRUE); });
  std::lock_guard lock(state);
  if (guards++ != 0) return;
  swapped = false;
  progress_shown = false;
}

InterruptionGuard::~InterruptionGuard() {
  std::unique_lock lock(state);
  // An event that came while the update ran ends it, whatever the update did.
  wait_for_events(lock);
  if (--guards != 0) return;
  for (std::optional<std::wstring>& path : tracked) path.reset();
}

void track_temporary(Temporary which, const std::filesystem::path& path) {
  std::lock_guard lock(state);
  tracked[static_cast<int>(which)] = os::extended_path(path);
}

void untrack_temporary(Temporary which) {
  std::lock_guard lock(state);
  tracked[static_cast<int>(which)].reset();
}

SwapInProgress::SwapInProgress() { swapping.lock(); }

SwapInProgress::~SwapInProgress() {
  swapping.unlock();
  // An event that came during the renames reports them, not the update.
  std::unique_lock lock(state);
  wait_for_events(lock);
}

void note_swapped() { swapped = true; }

void note_progress_shown(bool shown) { progress_shown = shown; }

}  // namespace talvora::updater
