#include "updater/apply_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "text/utf8.h"
#include "text/write_all.h"
#include "updater/sha256.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

std::string_view as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

fs::path backup_path_of(const fs::path& executable, const fs::path& folder) {
  const std::string name = executable.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return folder / "app.old";
  return folder / (name + ".old");
}

// The staging file beside the executable. Its name is predictable, so
// whatever lies there is removed, never followed, and the file is created
// anew: a link planted there cannot redirect the write. It is deleted again on
// every way out but the rename that puts it in place.
class StagingFile {
 public:
  explicit StagingFile(fs::path path) : path_(std::move(path)) {}
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  ~StagingFile() {
    if (created_ && !placed_) ::unlink(path_.c_str());
  }

  // Writes the bytes with the executable's permission bits and flushes them
  // to disk, so that a crash after the rename never leaves a partial build.
  bool write(std::span<const unsigned char> bytes, const fs::path& executable) {
    struct stat current {};
    if (::stat(executable.c_str(), &current) != 0) return false;
    ::unlink(path_.c_str());
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    created_ = true;
    const bool written = text::write_all(fd, as_text(bytes)) &&
                         ::fchmod(fd, current.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
  }

  const fs::path& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  fs::path path_;
  bool created_ = false;
  bool placed_ = false;
};

// File systems without hard links: the backup is then made by renaming the
// executable, as the swap did before it could be atomic.
bool refuses_hard_links(const std::error_code& error) {
  return error == std::errc::operation_not_permitted ||
         error == std::errc::operation_not_supported || error == std::errc::not_supported ||
         error == std::errc::too_many_links;
}

// Makes the renames durable; a failure here cannot be undone, so it is ignored.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

const char kBackupFailed[] = "Failed to rename currently running executable to .old";

// The swap without hard links: between the two renames the executable's path
// is empty for a moment.
VoidResult swap_by_renames(const UpdateSite& site, StagingFile& staging, const fs::path& executable,
                           const fs::path& backup) {
  if (site.rename(executable, backup)) return Error{kBackupFailed};
  if (const std::error_code error = site.rename(staging.path(), executable)) {
    if (site.rename(backup, executable)) {
      return Error{"Failed to swap new binary into place, rollback failed: " + error.message()};
    }
    return Error{"Failed to swap new binary into place, rolled back: " + error.message()};
  }
  staging.placed();
  return Ok{};
}

}  // namespace

VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site) {
  const std::string computed = sha256_hex(bytes);
  if (!same_hex_text(computed, sha256)) {
    return Error{"Binary swap aborted: SHA-256 digest mismatch. Expected: " + sha256 +
                 ", Got: " + computed};
  }

  const std::optional<fs::path> found = site.executable_path();
  if (!found || found->empty()) return Error{"Failed to resolve current running executable path"};
  const fs::path& executable = *found;
  const fs::path folder = executable.parent_path();
  if (folder.empty()) return Error{"Cannot determine parent directory of current executable"};

  StagingFile staging(folder / (".update_new_" + std::to_string(::getpid()) + ".tmp"));
  if (!staging.write(bytes, executable)) return Error{"Failed to write new binary to staging path"};

  const fs::path backup = backup_path_of(executable, folder);
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(backup, ignored))) fs::remove(backup, ignored);

  // The backup shares the executable's file, and the new build replaces the
  // executable's path in one rename: the path always holds a whole build.
  if (const std::error_code linked = site.link(executable, backup)) {
    if (!refuses_hard_links(linked)) return Error{kBackupFailed};
    if (VoidResult swapped = swap_by_renames(site, staging, executable, backup); !swapped) {
      return swapped;
    }
  } else if (const std::error_code error = site.rename(staging.path(), executable)) {
    fs::remove(backup, ignored);
    return Error{"Failed to swap new binary into place, rolled back: " + error.message()};
  } else {
    staging.placed();
  }
  sync_folder(folder);

  write_line(*site.out, "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
                            executable.string());
  return Ok{};
}

}  // namespace talvora::updater
