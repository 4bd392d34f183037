#include "updater/interrupt_guard.h"

#include <windows.h>

#include <optional>
#include <string_view>

#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

std::mutex guard_mutex;                       // the handler's thread and the update's
std::optional<std::wstring> guarded_staging;  // under guard_mutex
std::once_flag handler_installed;

void write_error_line(std::string_view line) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  if (!clean_up_interrupted_update()) return FALSE;  // no update: the usual handling
  const char* what = event == CTRL_C_EVENT       ? "Ctrl+C"
                     : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                                                 : "the console closing";
  write_error_line(std::string("[OTA UPDATER] Update interrupted by ") + what +
                   "; staging file deleted, the executable is unchanged\n");
  // Ends at once, as the system's own handling would, without running the
  // exit handlers while the other threads are stopped mid-way.
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

StagingGuard::StagingGuard(const std::filesystem::path& staging) {
  std::call_once(handler_installed, [] { ::SetConsoleCtrlHandler(on_console_event, TRUE); });
  std::lock_guard lock(guard_mutex);
  guarded_staging = extended_path(staging);
}

StagingGuard::~StagingGuard() {
  std::lock_guard lock(guard_mutex);
  guarded_staging.reset();
}

std::unique_lock<std::mutex> StagingGuard::swap_section() { return std::unique_lock(guard_mutex); }

void StagingGuard::placed(const std::unique_lock<std::mutex>&) { guarded_staging.reset(); }

bool clean_up_interrupted_update() {
  std::lock_guard lock(guard_mutex);
  if (!guarded_staging) return false;
  ::DeleteFileW(guarded_staging->c_str());
  guarded_staging.reset();
  return true;
}

}  // namespace talvora::updater
