#pragma once

#include <span>
#include <string>

#include "updater/result.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// Swaps the verified build in place of the site's executable: checks the
// digest once more against the announced text, writes a fresh staging file
// beside the executable (with the executable's permission bits, flushed to
// disk), links the executable to its ".old" backup and renames the staging
// file over the executable's path. Where hard links are refused, the
// executable is renamed to the backup instead. A failed step leaves the
// previous build in place and no staging file.
VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site = UpdateSite{});

}  // namespace talvora::updater
