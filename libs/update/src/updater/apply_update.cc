#include "updater/apply_update.h"

#include <string_view>
#include <system_error>

#include "text/utf8.h"
#include "updater/interruption.h"
#include "updater/sha256.h"
#include "updater/update_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

fs::path backup_path_of(const fs::path& executable, const fs::path& folder) {
  const std::string name = executable.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return folder / "app.old";
  return folder / (name + ".old");
}

fs::path temporary_path(const fs::path& folder, std::string_view kind) {
  return folder /
         (".update_" + std::string(kind) + "_" + std::to_string(current_process_id()) + ".tmp");
}

const char kBackupFailed[] = "Failed to rename currently running executable to .old";

// A temporary file of this update: deleted on every way out but the rename
// that puts it in place, also when the update is interrupted. Whatever lies
// at its predictable name is removed first, never followed.
class TemporaryFile {
 public:
  TemporaryFile(const UpdateSite& site, Temporary which, fs::path path)
      : site_(site), which_(which), path_(std::move(path)) {
    track_temporary(which_, path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  const fs::path& path() const { return path_; }
  std::error_code clear() { return site_.remove(path_); }
  void placed() {
    placed_ = true;
    untrack_temporary(which_);
  }

  // Deletes the file; the text to add to a failure line when it stays.
  std::string discard() {
    if (placed_) return {};
    placed_ = true;
    const std::error_code error = site_.remove(path_);
    untrack_temporary(which_);
    if (!error) return {};
    return "; " + path_.string() + " could not be deleted: " + error.message();
  }

 private:
  const UpdateSite& site_;
  Temporary which_;
  fs::path path_;
  bool placed_ = false;
};

Error failed(const std::string& text, const std::error_code& error, TemporaryFile& staging) {
  return Error{text + ": " + error.message() + staging.discard()};
}

}  // namespace

Result<fs::path> executable_folder(const UpdateSite& site) {
  const Result<fs::path> found = site.executable_path();
  if (!found) {
    return Error{"Failed to resolve current running executable path: " + found.error().message};
  }
  const fs::path folder = found.value().parent_path();
  if (folder.empty()) return Error{"Cannot determine parent directory of current executable"};
  return folder;
}

void remove_leftover_temporaries(const UpdateSite& site, const fs::path& folder) {
  for (const fs::path& path : update_temporaries_in(folder)) site.remove(path);
}

VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site) {
  const std::string computed = sha256_hex(bytes);
  if (!same_hex_text(computed, sha256)) {
    return Error{"Binary swap aborted: SHA-256 digest mismatch. Expected: " + sha256 +
                 ", Got: " + computed};
  }

  const Result<fs::path> found = site.executable_path();
  if (!found) {
    return Error{"Failed to resolve current running executable path: " + found.error().message};
  }
  const fs::path& executable = found.value();
  const fs::path folder = executable.parent_path();
  if (folder.empty()) return Error{"Cannot determine parent directory of current executable"};

  TemporaryFile staging(site, Temporary::Staging, temporary_path(folder, "new"));
  std::error_code error = staging.clear();
  if (!error) error = write_new_file(staging.path(), bytes, executable);
  if (error) return failed("Failed to write new binary to staging path", error, staging);

  {
    // Interruptions wait from here to the end of the renames.
    const SwapInProgress swap;
    // The new backup is whole under a name of its own before it replaces the
    // old one, and the executable keeps its path throughout.
    TemporaryFile backup(site, Temporary::Backup, temporary_path(folder, "old"));
    error = backup.clear();
    if (!error && site.link(executable, backup.path())) {
      error = site.copy(executable, backup.path());  // no hard link here, for whatever reason
    }
    if (!error) error = site.rename(backup.path(), backup_path_of(executable, folder));
    if (error)
      return Error{kBackupFailed + (": " + error.message()) + backup.discard() + staging.discard()};
    backup.placed();

    if ((error = site.rename(staging.path(), executable))) {
      return failed("Failed to swap new binary into place, rolled back", error, staging);
    }
    staging.placed();
    note_swapped();
    sync_folder(folder);
  }

  write_line(*site.out, "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
                            executable.string());
  return Ok{};
}

}  // namespace talvora::updater
