#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "updater/interruption.h"
#include "updater/result.h"
#include "updater/update_files.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// `folder`'s name for a temporary file of this process: kind "new" for the
// staging file, "old" for a backup being made.
std::filesystem::path temporary_path(const std::filesystem::path& folder, std::string_view kind);

// The backup's name beside `executable`: its file name and ".old", or
// "app.old" when the name is not valid Unicode.
std::filesystem::path backup_path_of(const std::filesystem::path& executable,
                                     const std::filesystem::path& folder);

inline constexpr char kBackupFailed[] = "Failed to rename currently running executable to .old";

// A temporary file of this update: deleted on every way out but the rename
// that puts it in place, also when the update is interrupted. Whatever lies
// at its predictable name is removed first, never followed.
class TemporaryFile {
 public:
  TemporaryFile(const UpdateSite& site, Temporary which, std::filesystem::path path)
      : site_(&site), which_(which), path_(std::move(path)) {
    track_temporary(which_, path_);
  }
  TemporaryFile(TemporaryFile&& other) noexcept
      : site_(other.site_),
        which_(other.which_),
        path_(other.path_),
        placed_(std::exchange(other.placed_, true)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  const std::filesystem::path& path() const { return path_; }
  const UpdateSite& site() const { return *site_; }
  std::error_code clear() { return site_->remove(path_); }
  void placed() {
    placed_ = true;
    untrack_temporary(which_);
  }

  // Deletes the file; the text to add to a failure line when it stays.
  std::string discard() {
    if (placed_) return {};
    placed_ = true;
    const std::error_code error = site_->remove(path_);
    untrack_temporary(which_);
    if (!error) return {};
    return "; " + path_text(path_) + " could not be deleted: " + error.message();
  }

 private:
  const UpdateSite* site_;
  Temporary which_;
  std::filesystem::path path_;
  bool placed_ = false;
};

inline constexpr char kStagingFailed[] = "Failed to write new binary to staging path";

// The staging file, created when the update takes its lock (so that a folder
// it cannot write is refused before the download) and held open until the
// verified build is written into it. Deleted on every way out but the swap.
class StagingFile {
 public:
  // Creates this process's staging file in `folder` exclusively, after
  // removing (never following) whatever a killed update left at its name.
  static Result<StagingFile> create(const UpdateSite& site, const std::filesystem::path& folder);

  // Sets aside room for `size` bytes of build before it is downloaded.
  std::error_code reserve(std::uint64_t size) {
    return temporary_.site().reserve(file_, size, temporary_.path().parent_path());
  }
  // Writes the build, with the permission bits of `permissions_of`, flushed
  // to disk, and closes the file.
  std::error_code write(std::span<const unsigned char> bytes,
                        const std::filesystem::path& permissions_of) {
    return file_.finish(bytes, permissions_of);
  }
  TemporaryFile& temporary() { return temporary_; }

 private:
  StagingFile(TemporaryFile temporary, NewFile file)
      : temporary_(std::move(temporary)), file_(std::move(file)) {}
  // The name is deleted while the file may still be open: Windows then
  // deletes it when the handle closes.
  TemporaryFile temporary_;
  NewFile file_;
};

inline Error failed(const std::string& text, const std::error_code& error, TemporaryFile& staging) {
  return Error{text + ": " + error.message() + staging.discard()};
}

// The line's text when the backup at `backup` stands in the way, for `why`.
inline std::string backup_refused(const std::filesystem::path& backup, const std::string& why) {
  return std::string(kBackupFailed) + ": the previous backup " + path_text(backup) + " " + why +
         " (nothing was changed)";
}
inline constexpr char kBackupIsAFolder[] = "is a folder, not a file; move it away and update again";

}  // namespace talvora::updater

namespace talvora::updater {

// Refuses, before anything is downloaded, a backup at the platform's backup
// path that its swap could not replace.
VoidResult check_backup(const UpdateSite& site, const std::filesystem::path& executable,
                        const std::filesystem::path& folder);

// The platform's swap: puts the flushed `staging` file in place of
// `executable` and the previous build at its backup path, or fails leaving
// the previous build in place.
VoidResult swap_in_place(const UpdateSite& site, TemporaryFile& staging,
                         const std::filesystem::path& executable,
                         const std::filesystem::path& folder);

}  // namespace talvora::updater
