#include <windows.h>

#include <system_error>

#include "os/extended_path.h"
#include "updater/temporary_file.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

constexpr char kInUse[] =
    "is in use, most likely by a program still running from it; close it and update again";

bool is_refused(const std::error_code& error) {
  return is_windows_error(error, {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION});
}

// A backup that a running program was started from cannot be replaced (nor
// deleted) until that program ends.
bool is_in_use(const std::error_code& error, const fs::path& backup) {
  return is_refused(error) &&
         ::GetFileAttributesW(os::extended_path(backup).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Scanners and indexers open a file that was just written and hold it a
// moment, and Windows refuses to rename or delete it meanwhile: a step
// refused so is tried again, with growing waits, for about 1.3 s in all.
template <typename Step>
std::error_code retrying(Step step) {
  constexpr DWORD kWaits[] = {10, 20, 40, 80, 160, 320, 640};
  std::error_code error = step();
  for (const DWORD wait : kWaits) {
    if (!is_refused(error)) break;
    ::Sleep(wait);
    error = step();
  }
  return error;
}

std::error_code rename_retrying(const UpdateSite& site, const fs::path& from, const fs::path& to) {
  return retrying([&] { return site.rename(from, to); });
}

// The staging file once more after its rename failed: the program that held
// it may let it go by now.
Error swap_failed(const std::string& text, const std::error_code& error, const UpdateSite& site,
                  TemporaryFile& staging) {
  retrying([&] { return site.remove(staging.path()); });
  return failed(text, error, staging);
}

}  // namespace

// A folder cannot be replaced by a file, nor can the file of a running
// program (or one held without leave to delete it); a hard link of the
// executable cannot take the executable's place either.
VoidResult check_backup(const UpdateSite& site, const fs::path& executable,
                        const fs::path& folder) {
  const fs::path backup = backup_path_of(executable, folder);
  if (same_file(executable, backup)) {
    return Error{backup_refused(
        backup,
        "is another name (a hard link) of the executable itself; delete it and update again")};
  }
  const std::error_code error = site.probe(backup);
  if (!error) return Ok{};
  if (is_windows_error(error, {kIsAFolder})) return Error{backup_refused(backup, kBackupIsAFolder)};
  if (is_refused(error)) return Error{backup_refused(backup, kInUse)};
  return Error{backup_refused(backup, "cannot be replaced: " + error.message())};
}

// The running executable cannot be replaced, only renamed: it moves to the
// backup (replacing the previous one in the same step), then the new build
// takes its name; a failure of that second rename undoes the first.
VoidResult swap_in_place(const UpdateSite& site, TemporaryFile& staging, const fs::path& executable,
                         const fs::path& folder) {
  const fs::path backup = backup_path_of(executable, folder);
  // Interruptions wait from here to the end of the renames.
  const SwapInProgress swap;
  // Windows does not replace a read-only file; the backup is the updater's own.
  clear_read_only_attribute(backup);
  if (const std::error_code error = rename_retrying(site, executable, backup)) {
    if (is_in_use(error, backup)) return Error{backup_refused(backup, kInUse) + staging.discard()};
    return failed(kBackupFailed, error, staging);
  }
  if (const std::error_code error = rename_retrying(site, staging.path(), executable)) {
    if (const std::error_code undo = rename_retrying(site, backup, executable)) {
      return Error{"Failed to swap new binary into place, rollback failed: " + error.message() +
                   "; the previous build is " + path_text(backup) + staging.discard()};
    }
    return swap_failed("Failed to swap new binary into place, rolled back", error, site, staging);
  }
  staging.placed();
  note_swapped();
  return Ok{};
}

}  // namespace talvora::updater
