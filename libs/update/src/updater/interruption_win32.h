#pragma once

namespace talvora::updater {

// What an interruption does before the process ends, apart from its line
// and after any swap in progress has ended: deletes the tracked temporary
// files. True when an update was running (a guard is alive).
bool clean_up_for_interruption();

}  // namespace talvora::updater
