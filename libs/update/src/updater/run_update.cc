/*
 * Runs one update from announcement to swapped executable, stopping with a line on the error
 * stream at the first step that fails.
 */
#include "updater/run_update.h"

#include <utility>

#include "updater/apply_update.h"
#include "updater/download_and_verify.h"
#include "updater/interruption.h"

namespace talvora::updater {

asio::awaitable<bool> run_update(std::shared_ptr<const UpdaterContext> context,
                                 UpdateMetadata announcement) {
  // Recorded before the download starts, so a version whose update fails counts as attempted too.
  context->attempted_versions->insert(announcement.version_available);
  // Declared before `build`, so it is destroyed after it: interruptions stay handled until the
  // build and its lock are gone.
  const InterruptionGuard interruptions;

  // The update lock in `build` is held until the swap is over.
  Result<VerifiedBuild> build = co_await download_and_verify(context, announcement);
  if (!build) {
    write_line(*context->site.err,
               "[OTA UPDATER] Background download failed: " + build.error().message);
    co_return false;
  }
  const VoidResult applied = apply_update(build.value().bytes, announcement.sha256, context->site,
                                          std::move(build.value().staging));
  if (!applied) {
    write_line(*context->site.err,
               "[OTA UPDATER] Failed to apply binary swap: " + applied.error().message);
    co_return false;
  }
  co_return true;
}

}  // namespace talvora::updater
