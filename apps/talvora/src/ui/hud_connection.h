#pragma once

#include <cstddef>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "os/unique_fd.h"
#include "ui/hud_context.h"
#include "ui/hud_options.h"

namespace talvora::ui {

// The most a connection reads before it judges the request; a request whose
// head does not end within it is refused.
inline constexpr std::size_t kReceiveBufferSize = 65536;

// Serves one request on `descriptor`, a connected non-blocking socket, and
// closes it. Whatever needs no waiting is done before this returns; a
// connection that must wait goes on as a task on `loop`, which must run one
// handler at a time. Never throws: a failure ends this connection silently.
void serve_hud_connection(const asio::any_io_executor& loop, os::UniqueFd descriptor,
                          const std::shared_ptr<const HudContext>& context,
                          const HudOptions& options);

}  // namespace talvora::ui
