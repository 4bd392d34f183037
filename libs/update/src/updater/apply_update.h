#pragma once

#include <span>
#include <string>

#include "updater/result.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// Swaps the verified build in place of the site's executable: checks the
// digest once more against the announced text, writes the staging file beside
// the executable (with the executable's permission bits, flushed to disk),
// moves the executable to its ".old" backup and the staging file to the
// executable's path. A failed last step puts the previous build back.
VoidResult apply_update(std::span<const unsigned char> bytes, const std::string& sha256,
                        const UpdateSite& site = UpdateSite{});

}  // namespace talvora::updater
