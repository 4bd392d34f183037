#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "updater/result.h"
#include "updater/temporary_file.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// The folder that holds the site's executable, or the failure's text.
Result<std::filesystem::path> executable_folder(const UpdateSite& site);

// Deletes the temporary files that killed updates left in `folder` (never
// following a link). Only while the folder lock is held: no other update can
// be writing them then.
void remove_leftover_temporaries(const UpdateSite& site, const std::filesystem::path& folder);

// What can be known before the download, once the folder lock is held:
// deletes the leftovers of killed updates, creates the staging file (so a
// folder that takes no new file is refused now) and refuses a backup that
// the swap could not replace. The staging file, or the failure's text
// (which names only files that exist).
Result<StagingFile> prepare_update(const UpdateSite& site);

// Swaps the verified build in place of the site's executable: checks the
// digest once more against the announced text, refuses a build that is no
// program of the executable's system and processor, writes the build into
// the `staging` file (with the executable's permission bits, flushed to
// disk), refuses it unless it starts (run once with --version), makes the
// ".old" backup complete under a temporary name (a hard link, or a flushed
// copy where a link cannot be made) and renames it over the old backup, then
// renames the staging file over the executable's path. The executable's path
// holds a whole build at every moment, an existing backup is only ever
// replaced by a whole new one, and a failed step leaves the previous build in
// place and no temporary file.
VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site, StagingFile staging);

// The same with a staging file of its own, made by `prepare_update`.
VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site = UpdateSite{});

}  // namespace talvora::updater
