#include <windows.h>

#include <system_error>

#include "os/extended_path.h"
#include "updater/temporary_file.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

// A backup that a running program was started from cannot be replaced (nor
// deleted) until that program ends.
bool is_in_use(const std::error_code& error, const fs::path& backup) {
  return is_windows_error(error, {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) &&
         ::GetFileAttributesW(os::extended_path(backup).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// The running executable cannot be replaced, only renamed: it moves to the
// backup (replacing the previous one in the same step), then the new build
// takes its name; a failure of that second rename undoes the first.
VoidResult swap_in_place(const UpdateSite& site, TemporaryFile& staging, const fs::path& executable,
                         const fs::path& folder) {
  const fs::path backup = backup_path_of(executable, folder);
  // Interruptions wait from here to the end of the renames.
  const SwapInProgress swap;
  if (const std::error_code error = site.rename(executable, backup)) {
    if (is_in_use(error, backup)) {
      return Error{std::string(kBackupFailed) + ": the previous backup " + path_text(backup) +
                   " is in use, most likely by a program still running from it; close it and "
                   "update again (nothing was changed)" +
                   staging.discard()};
    }
    return failed(kBackupFailed, error, staging);
  }
  if (const std::error_code error = site.rename(staging.path(), executable)) {
    if (const std::error_code undo = site.rename(backup, executable)) {
      return Error{"Failed to swap new binary into place, rollback failed: " + error.message() +
                   "; the previous build is " + path_text(backup) + staging.discard()};
    }
    return failed("Failed to swap new binary into place, rolled back", error, staging);
  }
  staging.placed();
  note_swapped();
  return Ok{};
}

}  // namespace talvora::updater
