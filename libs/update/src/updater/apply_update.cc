/*
 * Replaces the site's executable with a build whose SHA-256 digest matches the announced text.
 * Control passes from the digest check to a staging file in the executable's own folder, then to
 * the format check, the write, a trial start and the swap. Preparation can also run on its own, in
 * which case its staging file is handed to the matching overload later. Leftover temporaries are
 * deleted on the way, so the folder lock must be held throughout. Failures come back as error
 * text, not as exceptions.
 */
#include "updater/apply_update.h"

#include <string_view>
#include <system_error>

#include "text/utf8.h"
#include "updater/build_check.h"
#include "updater/sha256.h"
#include "updater/temporary_file.h"
#include "updater/update_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Kind "new" in process 4321 gives ".update_new_4321.tmp". The process id keeps running processes
// apart, but ids are reused, so a killed update may have left a file of the same name.
fs::path temporary_path(const fs::path& folder, std::string_view kind) {
  return folder /
         (".update_" + std::string(kind) + "_" + std::to_string(current_process_id()) + ".tmp");
}

// The suffix is appended and replaces no extension: "tool.exe" becomes "tool.exe.old". An empty
// name, or one that is not valid Unicode, falls back to "app.old".
fs::path backup_path_of(const fs::path& executable, const fs::path& folder) {
  // On Windows a name that is not valid UTF-16 cannot be converted at all.
  try {
    const std::u8string name = executable.filename().u8string();
    if (!name.empty() && text::is_valid_utf8(std::string_view(
                             reinterpret_cast<const char*>(name.data()), name.size()))) {
      return folder / (name + u8".old");
    }
  } catch (const std::exception&) {
  }
  return folder / "app.old";
}

Result<fs::path> executable_folder(const UpdateSite& site) {
  const Result<fs::path> found = site.executable_path();
  if (!found) {
    return Error{"Failed to resolve current running executable path: " + found.error().message};
  }
  const fs::path folder = found.value().parent_path();
  // A bare file name has an empty parent, and joining names to it would put the files in the
  // current directory.
  if (folder.empty()) return Error{"Cannot determine parent directory of current executable"};
  return folder;
}

void remove_leftover_temporaries(const UpdateSite& site, const fs::path& folder) {
  // The result of each removal is dropped, so a leftover that cannot be deleted does not stop the
  // update.
  for (const fs::path& path : update_temporaries_in(folder)) site.remove(path);
}

Result<StagingFile> StagingFile::create(const UpdateSite& site, const fs::path& folder) {
  const fs::path path = temporary_path(folder, "new");
  NewFile file;
  std::error_code error;
  {
    // Interruptions wait until the file both exists and is tracked.
    const SwapInProgress creating;
    error = site.create(path, file);
    if (is_name_taken(error)) {
      // The name can only be taken by an entry from before this call, so it is removed and the
      // creation tried once more. A second failure leaves the block with `error` set and is
      // reported at the end.
      if (const std::error_code removed = site.remove(path)) {
        return Error{std::string(kStagingFailed) + ": " + path_text(path) +
                     " could not be deleted: " + removed.message()};
      }
      error = site.create(path, file);
    }
    if (!error) {
      // The returned object is built before `creating` is destroyed, so no interruption falls
      // between creating the file and handing it to its TemporaryFile.
      return StagingFile(TemporaryFile(site, Temporary::Staging, path), std::move(file));
    }
  }
  return Error{std::string(kStagingFailed) + ": cannot create a file in " + path_text(folder) +
               ": " + error.message()};
}

namespace {

VoidResult check_digest(std::span<const unsigned char> bytes, const std::string& sha256) {
  const std::string computed = sha256_hex(bytes);
  if (!same_hex_text(computed, sha256)) {
    return Error{"Binary swap aborted: SHA-256 digest mismatch. Expected: " + sha256 +
                 ", Got: " + computed};
  }
  return Ok{};
}

}  // namespace

Result<StagingFile> prepare_update(const UpdateSite& site) {
  const Result<fs::path> found = site.executable_path();
  if (!found) {
    return Error{"Failed to resolve current running executable path: " + found.error().message};
  }
  const fs::path folder = found.value().parent_path();
  if (folder.empty()) return Error{"Cannot determine parent directory of current executable"};
  remove_leftover_temporaries(site, folder);
  Result<StagingFile> staging = StagingFile::create(site, folder);
  if (!staging) return staging;
  // The staging file exists by now, so a refused backup must discard it; the text that discard
  // returns is added to the message.
  if (VoidResult backup = check_backup(site, found.value(), folder); !backup) {
    return Error{std::move(backup).error().message + staging.value().temporary().discard()};
  }
  return staging;
}

namespace {

// Writes bytes whose digest was checked into `staging` and swaps them in.
VoidResult write_and_swap(std::span<const unsigned char> bytes, const UpdateSite& site,
                          StagingFile staging) {
  // The path is resolved anew, because the caller hands over the site and the staging file but not
  // the executable's path.
  const Result<fs::path> found = site.executable_path();
  if (!found) {
    return Error{"Failed to resolve current running executable path: " + found.error().message};
  }
  const fs::path& executable = found.value();
  const fs::path folder = executable.parent_path();
  if (folder.empty()) return Error{"Cannot determine parent directory of current executable"};

  // A build that cannot run here would leave no working program behind.
  if (VoidResult format = check_build_format(bytes, site); !format) {
    return Error{std::move(format).error().message + staging.temporary().discard()};
  }
  if (const std::error_code error = staging.write(bytes, executable)) {
    return failed(kStagingFailed, error, staging.temporary());
  }
  // The trial start needs the complete file on disk, and it comes before the swap so that a build
  // that does not start never takes the executable's name.
  if (VoidResult started = check_build_starts(staging.temporary().path(), site); !started) {
    return Error{std::move(started).error().message + staging.temporary().discard()};
  }
  if (VoidResult swapped = swap_in_place(site, staging.temporary(), executable, folder); !swapped) {
    return swapped;
  }

  write_line(*site.out, "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
                            path_text(executable));
  return Ok{};
}

}  // namespace

VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site, StagingFile staging) {
  // The staging file already exists here, but nothing is written to it unless the digest matches.
  if (VoidResult checked = check_digest(bytes, sha256); !checked) return checked;
  return write_and_swap(bytes, site, std::move(staging));
}

// The digest first, so that a mismatch touches no file.
VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site) {
  if (VoidResult checked = check_digest(bytes, sha256); !checked) return checked;
  // From here on the folder is changed: leftovers are deleted and the staging file is created.
  Result<StagingFile> staging = prepare_update(site);
  if (!staging) return std::move(staging).error();
  return write_and_swap(bytes, site, std::move(staging).value());
}

}  // namespace talvora::updater
