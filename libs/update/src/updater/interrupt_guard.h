#pragma once

#include <filesystem>
#include <mutex>

namespace talvora::updater {

// While a staging file exists, an interrupt of the process (Ctrl+C,
// Ctrl+Break, the console window closed, the user logging off) deletes it,
// writes one line on standard error and ends the process as the interrupt
// would have. The renames of the swap run inside `swap_section`, which the
// interrupt waits for: it never falls between them.
class StagingGuard {
 public:
  explicit StagingGuard(const std::filesystem::path& staging);
  ~StagingGuard();  // outside the section; interrupts end the process as before
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

  // Held across the renames; an interrupt waits until it is released.
  std::unique_lock<std::mutex> swap_section();
  // Inside the section, once the staging file has become the executable:
  // nothing is left for an interrupt to delete.
  void placed(const std::unique_lock<std::mutex>& section);
};

// What an interrupt does before the process ends: deletes the guarded
// staging file, if any. True when an update was interrupted.
bool clean_up_interrupted_update();

}  // namespace talvora::updater
