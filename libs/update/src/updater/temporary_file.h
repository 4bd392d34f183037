#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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
      : site_(site), which_(which), path_(std::move(path)) {
    track_temporary(which_, path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  const std::filesystem::path& path() const { return path_; }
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
    return "; " + path_text(path_) + " could not be deleted: " + error.message();
  }

 private:
  const UpdateSite& site_;
  Temporary which_;
  std::filesystem::path path_;
  bool placed_ = false;
};

inline Error failed(const std::string& text, const std::error_code& error, TemporaryFile& staging) {
  return Error{text + ": " + error.message() + staging.discard()};
}

}  // namespace talvora::updater

namespace talvora::updater {

// The platform's swap: puts the flushed `staging` file in place of
// `executable` and the previous build at its backup path, or fails leaving
// the previous build in place.
VoidResult swap_in_place(const UpdateSite& site, TemporaryFile& staging,
                         const std::filesystem::path& executable,
                         const std::filesystem::path& folder);

}  // namespace talvora::updater
