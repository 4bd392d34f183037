#include "updater/apply_update.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "updater/interrupt_guard.h"
#include "updater/sha256.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view kStagingPrefix = L".update_new_";
constexpr std::wstring_view kStagingSuffix = L".tmp";

bool is_valid_utf16(std::wstring_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const wchar_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

fs::path backup_path_of(const fs::path& executable, const fs::path& folder) {
  const std::wstring name = executable.filename().native();
  if (name.empty() || !is_valid_utf16(name)) return folder / L"app.old";
  return folder / (name + L".old");
}

// Removes whatever lies at `path` without following it: a file, a link to a
// file, or a link to a folder or junction (never a folder's contents).
void remove_entry(const fs::path& path) {
  const std::wstring name = extended_path(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    ::RemoveDirectoryW(name.c_str());
  } else {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    ::DeleteFileW(name.c_str());
  }
}

// Staging files that killed updates left behind; no other update runs now,
// since the caller holds the folder's lock.
void remove_stale_staging_files(const fs::path& folder) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern =
      extended_path(folder / (std::wstring(kStagingPrefix) + L"*" + std::wstring(kStagingSuffix)));
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The pattern also matches short 8.3 names: check the long one.
    const std::wstring_view name = found.cFileName;
    if (name.starts_with(kStagingPrefix) && name.ends_with(kStagingSuffix)) {
      remove_entry(folder / found.cFileName);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// The staging file beside the executable. Whatever lies at its name is
// removed, never followed, and the file is created anew (CREATE_NEW fails on
// any entry of that name, a link included), so a planted link cannot
// redirect the write. It is deleted again on every way out but the rename
// that puts it in place.
class StagingFile {
 public:
  explicit StagingFile(fs::path path) : path_(std::move(path)) {}
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  ~StagingFile() {
    if (created_ && !placed_) ::DeleteFileW(extended_path(path_).c_str());
  }

  // Writes the bytes and flushes them to disk, so that the build is whole
  // on disk before it is renamed into place. The file takes the folder's
  // permissions, as every new file there does.
  std::error_code write(std::span<const unsigned char> bytes) {
    remove_entry(path_);
    const HANDLE file = ::CreateFileW(extended_path(path_).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_windows_error();
    created_ = true;
    std::error_code error;
    while (!bytes.empty() && !error) {
      const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 64u << 20));
      DWORD written = 0;
      if (!::WriteFile(file, bytes.data(), part, &written, nullptr) || written == 0) {
        error = last_windows_error();
      } else {
        bytes = bytes.subspan(written);
      }
    }
    if (!error && !::FlushFileBuffers(file)) error = last_windows_error();
    if (!::CloseHandle(file) && !error) error = last_windows_error();
    return error;
  }

  const fs::path& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  fs::path path_;
  bool created_ = false;
  bool placed_ = false;
};

const char kBackupFailed[] = "Failed to rename currently running executable to .old";

// A backup that a running program was started from cannot be replaced (nor
// deleted) until that program ends.
bool is_in_use(const std::error_code& error, const fs::path& backup) {
  return is_windows_error(error, {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) &&
         ::GetFileAttributesW(extended_path(backup).c_str()) != INVALID_FILE_ATTRIBUTES;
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

  remove_stale_staging_files(folder);
  const fs::path staging_path =
      folder / (std::wstring(kStagingPrefix) + std::to_wstring(::GetCurrentProcessId()) +
                std::wstring(kStagingSuffix));
  StagingGuard guard(staging_path);  // declared first: it outlives the staging file
  StagingFile staging(staging_path);
  if (const std::error_code error = staging.write(bytes)) {
    return Error{"Failed to write new binary to staging path: " + error.message()};
  }

  // The running executable cannot be replaced, only renamed: it moves to the
  // backup (replacing the previous one in the same step), then the new build
  // takes its name. An interrupt waits until both renames are done.
  const fs::path backup = backup_path_of(executable, folder);
  {
    const auto section = guard.swap_section();
    if (const std::error_code error = site.rename(executable, backup)) {
      if (is_in_use(error, backup)) {
        return Error{std::string(kBackupFailed) + ": the previous backup " + utf8_path(backup) +
                     " is in use, most likely by a program still running from it; close it and "
                     "update again (nothing was changed)"};
      }
      return Error{std::string(kBackupFailed) + ": " + error.message()};
    }
    if (const std::error_code error = site.rename(staging.path(), executable)) {
      if (site.rename(backup, executable)) {
        return Error{"Failed to swap new binary into place, rollback failed: " + error.message() +
                     "; the previous build is " + utf8_path(backup)};
      }
      return Error{"Failed to swap new binary into place, rolled back: " + error.message()};
    }
    staging.placed();
    guard.placed(section);
  }

  write_line(*site.out, "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
                            utf8_path(executable));
  return Ok{};
}

}  // namespace talvora::updater
