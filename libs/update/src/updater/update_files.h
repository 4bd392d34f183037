#pragma once

#include <cstdint>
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

// Reads up to `size` bytes from the start of the file `path` into `bytes`.
std::error_code read_file_start(const std::filesystem::path& path, std::size_t size,
                                std::vector<unsigned char>& bytes);

// Gives the file `from` the name `to` in one step, replacing whatever file
// `to` named.
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file `from` a second name `to` (a hard link); never replaces.
std::error_code link_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the file `from` to a new file `to` with the same permission bits,
// flushed to disk. `to` is created exclusively and never through a link.
std::error_code copy_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the name `path`, never what it links to: a file or a link (Windows:
// an empty folder or a junction too) is deleted. On Windows a name whose
// file turns out to lie in another folder (Wine follows Unix links even
// where asked not to) is left alone with an error. A name that is already
// gone is no error.
std::error_code remove_path(const std::filesystem::path& path);

// A file that the update creates and fills: created exclusively, never
// through a link, and held open from its creation until `finish` closes it
// (or the owner goes). On Windows others may read it and delete its name
// meanwhile (an interruption deletes it while it is open), nothing else.
class NewFile {
 public:
  NewFile() = default;
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Writes `bytes`, gives the file the permission bits of `permissions_of`
  // (POSIX; on Windows it keeps the folder's permissions), flushes it to
  // disk and closes it.
  // Its length is that of `bytes` exactly, whatever was reserved for it.
  std::error_code finish(std::span<const unsigned char> bytes,
                         const std::filesystem::path& permissions_of);

 private:
  friend std::error_code create_new_file(const std::filesystem::path& path, NewFile& file);
  friend std::error_code reserve_space(NewFile& file, std::uint64_t size,
                                       const std::filesystem::path& folder);
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
};

// Creates the file `path` into `file`; whatever lay at `path` stays as it
// was, and the error is then one that `is_name_taken` recognises.
std::error_code create_new_file(const std::filesystem::path& path, NewFile& file);

// Whether `error` says that an entry of that name is already there.
bool is_name_taken(const std::error_code& error);

// Sets aside `size` bytes of `folder`'s file system for `file` before it is
// written, so that a build that cannot fit is refused before its download.
// POSIX: posix_fallocate (a file system that cannot reserve space is no
// error). Windows: the file's allocation size; where the file system does
// not take it (Wine implements none) or keeps less, the free space that the
// folder offers this user must hold `size`.
std::error_code reserve_space(NewFile& file, std::uint64_t size,
                              const std::filesystem::path& folder);

// Whether `error` says that the file system (or this user's quota) is full.
bool is_out_of_space(const std::error_code& error);

// Finds out, without changing it, whether the entry at `path` could be
// replaced by a rename now: no error when nothing is there or it could; the
// reason when it is a folder, or on Windows a link to one, a file that
// another program holds or a running program's file.
std::error_code probe_replaceable(const std::filesystem::path& path);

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
