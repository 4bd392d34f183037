#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "updater/bytes.h"
#include "updater/result.h"
#include "updater/update_metadata.h"
#include "updater/updater_context.h"

namespace talvora::updater {

// The largest build the updater downloads (150 MB): the announced length and
// the running count of the body are both held to it.
inline constexpr std::size_t kUpdateSizeCap = 150 * 1024 * 1024;

// Checks the version and the address, downloads the build into memory under
// the size cap and accepts it only when its SHA-256 matches the announcement
// and the announced digest carries a valid signature by the verifying key.
// Writes its progress lines to the site's output.
asio::awaitable<Result<Bytes>> download_and_verify(std::shared_ptr<const UpdaterContext> context,
                                                   UpdateMetadata announcement);

}  // namespace talvora::updater
