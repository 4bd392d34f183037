#include "updater/apply_update.h"

#include <string_view>
#include <system_error>

#include "text/utf8.h"
#include "updater/sha256.h"
#include "updater/temporary_file.h"
#include "updater/update_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

}  // namespace

fs::path temporary_path(const fs::path& folder, std::string_view kind) {
  return folder /
         (".update_" + std::string(kind) + "_" + std::to_string(current_process_id()) + ".tmp");
}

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

  if (VoidResult swapped = swap_in_place(site, staging, executable, folder); !swapped) {
    return swapped;
  }

  write_line(*site.out, "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
                            path_text(executable));
  return Ok{};
}

}  // namespace talvora::updater
