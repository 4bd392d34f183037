#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "updater/result.h"

namespace talvora::updater {

// The file-system and process services that the swap needs, one
// implementation per platform. The decisions (order of the steps, what a
// failure means, the messages) stay with the callers.

// The path of the running executable; the error is the system's reason.
Result<std::filesystem::path> running_executable_path();

// `path` as UTF-8 text, for messages (on Windows, a name that is not valid
// UTF-16 shows U+FFFD where it breaks).
std::string path_text(const std::filesystem::path& path);

// This process's id, which names its staging files.
long current_process_id();

// Gives the file `from` the name `to` in one step, replacing whatever file
// `to` named.
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file `from` a second name `to` (a hard link); never replaces.
std::error_code link_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the file `from` to a new file `to` with the same permission bits,
// flushed to disk. `to` is created exclusively and never through a link.
std::error_code copy_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the name `path` (a file or a link, never followed). A name that is
// already gone is no error.
std::error_code remove_path(const std::filesystem::path& path);

// Writes `bytes` to a new file `path` with the permission bits of
// `permissions_of`, flushed to disk. The file is created exclusively and never
// through a link; whatever lay at `path` must have been removed first.
std::error_code write_new_file(const std::filesystem::path& path,
                               std::span<const unsigned char> bytes,
                               const std::filesystem::path& permissions_of);

// Makes the renames in `folder` durable; a failure cannot be undone, so it is
// not reported.
void sync_folder(const std::filesystem::path& folder);

// The names in `folder` that updates give their temporary files (see
// `is_update_temporary_name`), links included.
std::vector<std::filesystem::path> update_temporaries_in(const std::filesystem::path& folder);

// ".update_new_<digits>.tmp" (a staging file) or ".update_old_<digits>.tmp"
// (a backup being made).
bool is_update_temporary_name(const std::string& name);

}  // namespace talvora::updater
