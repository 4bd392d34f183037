#include <system_error>

#include "updater/temporary_file.h"

namespace talvora::updater {

namespace fs = std::filesystem;

// The running executable may be replaced by a rename: the backup is made
// whole first, and the new build takes the executable's path in one step.
VoidResult swap_in_place(const UpdateSite& site, TemporaryFile& staging, const fs::path& executable,
                         const fs::path& folder) {
  // Interruptions wait from here to the end of the renames.
  const SwapInProgress swap;
  // The new backup is whole under a name of its own before it replaces the
  // old one, and the executable keeps its path throughout.
  TemporaryFile backup(site, Temporary::Backup, temporary_path(folder, "old"));
  std::error_code error = backup.clear();
  if (!error && site.link(executable, backup.path())) {
    error = site.copy(executable, backup.path());  // no hard link here, for whatever reason
  }
  if (!error) error = site.rename(backup.path(), backup_path_of(executable, folder));
  if (error) {
    return Error{kBackupFailed + (": " + error.message()) + backup.discard() + staging.discard()};
  }
  backup.placed();

  if ((error = site.rename(staging.path(), executable))) {
    return failed("Failed to swap new binary into place, rolled back", error, staging);
  }
  staging.placed();
  note_swapped();
  sync_folder(folder);
  return Ok{};
}

}  // namespace talvora::updater
