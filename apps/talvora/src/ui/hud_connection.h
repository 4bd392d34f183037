#pragma once

#include <cstddef>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "ui/hud_context.h"
#include "ui/hud_options.h"

namespace talvora::ui {

// The most a connection reads before it judges the request; a request whose
// head does not end within it is refused.
inline constexpr std::size_t kReceiveBufferSize = 65536;

// Serves one request on `descriptor`, a connected socket in non-blocking
// mode, and closes it; the descriptor is the connection's from then on. What
// needs no waiting is done before this returns, which for a typical request
// is all of it: the answer goes out and the socket closes without ever being
// registered with the loop. A connection that must wait (for the rest of its
// request, for room to send, or while it lingers) goes on as a task on
// `loop`, which must run one handler at a time: a deadline handler may cancel
// the task's waits. Never throws: every failure ends only this connection,
// silently.
void serve_hud_connection(const asio::any_io_executor& loop, int descriptor,
                          const std::shared_ptr<const HudContext>& context,
                          const HudOptions& options);

}  // namespace talvora::ui
