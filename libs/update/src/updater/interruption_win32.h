#pragma once

#include <windows.h>

namespace talvora::updater {

// What an interruption does before the process ends, apart from its line
// and after any swap in progress has ended: deletes the tracked temporary
// files. True when an update was running (a guard is alive).
bool clean_up_for_interruption();

// The console control handler that an update installs: waits for a swap in
// progress, cleans up, writes the line naming `event` and ends the process
// with STATUS_CONTROL_C_EXIT. FALSE, doing nothing, when no update runs.
BOOL WINAPI on_console_event(DWORD event);

// How the handler ends the process; TerminateProcess unless replaced. Only a
// test replaces it, to send the handler the events that headless Wine cannot
// (Ctrl+Break, the console closing, the session ending) and watch it finish;
// the handler returns TRUE when the replacement returns. Null restores the
// default.
using ProcessEnd = void (*)(UINT status);
void replace_process_end(ProcessEnd end);

}  // namespace talvora::updater
