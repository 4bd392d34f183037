#pragma once

#include <filesystem>
#include <span>

#include "updater/result.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// Refuses a build that is no program of the system and processor that the
// site's executable is for (read from the executable's own header).
VoidResult check_build_format(std::span<const unsigned char> build, const UpdateSite& site);

// Runs the staged build (written and closed) once through the site; refuses
// it unless it ends with status 0 and a first line beginning "talvora ".
VoidResult check_build_starts(const std::filesystem::path& staged, const UpdateSite& site);

}  // namespace talvora::updater
