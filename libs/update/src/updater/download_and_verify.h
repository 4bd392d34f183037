#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "updater/bytes.h"
#include "updater/result.h"
#include "updater/temporary_file.h"
#include "updater/update_lock.h"
#include "updater/update_metadata.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// The largest build the updater downloads (150 MB): the announced length and
// the running count of the body are both held to it.
inline constexpr std::size_t kUpdateSizeCap = 150 * 1024 * 1024;

// A build that passed every check, the lock on the executable's folder that
// the update holds until the swap is over, and the staging file made under
// it before the download. The staging file deletes itself through the
// context's site, so the build keeps the context alive (declared first, it
// goes last).
struct VerifiedBuild {
  std::shared_ptr<const UpdaterContext> context;
  Bytes bytes;
  UpdateLock lock;
  StagingFile staging;
};

// Checks the version and the address, takes the update lock, prepares the
// files (see `prepare_update`: a folder that takes no new file and a backup
// that cannot be replaced are refused before any request), downloads the
// build into memory under the size cap and accepts it only when its SHA-256
// matches the announcement, the announced digest carries a valid signature by
// the verifying key, and the build's own version markers name the announced
// version. Writes its progress lines to the site's output.
asio::awaitable<Result<VerifiedBuild>> download_and_verify(
    std::shared_ptr<const UpdaterContext> context, UpdateMetadata announcement);

}  // namespace talvora::updater
