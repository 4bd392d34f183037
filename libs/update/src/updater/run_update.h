#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "updater/update_metadata.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// One update task: records the version as attempted, downloads and verifies
// the build, swaps it in place and reports the outcome as one line (progress
// on the site's output, a failure on its error stream). Meant to be spawned
// detached; the result, true when the executable was swapped, is for a caller
// that waits for the task.
asio::awaitable<bool> run_update(std::shared_ptr<const UpdaterContext> context,
                                 UpdateMetadata announcement);

}  // namespace talvora::updater
