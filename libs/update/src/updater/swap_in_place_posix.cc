#include <system_error>

#include "updater/temporary_file.h"

namespace talvora::updater {

namespace fs = std::filesystem;

// A rename replaces a file, a link (never followed) or a read-only file
// alike; only a folder cannot be replaced by one.
VoidResult check_backup(const UpdateSite& site, const fs::path& executable,
                        const fs::path& folder) {
  const fs::path backup = backup_path_of(executable, folder);
  const std::error_code error = site.probe(backup);
  if (!error) return Ok{};
  if (error == std::errc::is_a_directory) return Error{backup_refused(backup, kBackupIsAFolder)};
  return Error{backup_refused(backup, "cannot be replaced: " + error.message())};
}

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
  // A rename between two names of one file (a backup that is a hard link of
  // the executable) succeeds and changes nothing: the temporary name stays.
  backup.discard();

  if ((error = site.rename(staging.path(), executable))) {
    return failed("Failed to swap new binary into place, rolled back", error, staging);
  }
  staging.placed();
  note_swapped();
  sync_folder(folder);
  return Ok{};
}

}  // namespace talvora::updater
