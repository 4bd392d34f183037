#include "updater/interruption_win32.h"

#include <windows.h>

#include <atomic>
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
std::mutex swapping;
std::mutex state;  // guards what follows
std::optional<std::wstring> tracked[kTemporaries];
int guards = 0;
std::atomic<bool> swapped{false};
std::atomic<bool> progress_shown{false};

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

}  // namespace

BOOL WINAPI on_console_event(DWORD event) {
  swapping.lock();  // held until the process ends: no swap starts after this
  if (!clean_up_for_interruption()) {
    swapping.unlock();
    return FALSE;  // no update: Windows' own handling
  }
  if (progress_shown.load()) text::write_all(2, "\r\x1b[K");
  text::write_all(2, line_for(event, swapped.load()));
  process_end.load()(STATUS_CONTROL_C_EXIT);
  swapping.unlock();  // only a test's ending returns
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
  std::lock_guard lock(state);
  if (guards++ != 0) return;
  swapped = false;
  progress_shown = false;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptionGuard::~InterruptionGuard() {
  std::lock_guard lock(state);
  if (--guards != 0) return;
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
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

SwapInProgress::~SwapInProgress() { swapping.unlock(); }

void note_swapped() { swapped = true; }

void note_progress_shown(bool shown) { progress_shown = shown; }

}  // namespace talvora::updater
