#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "ui/hud_context.h"
#include "ui/json_routes.h"

namespace talvora::ui {

// The request gets no answer at all: the connection is closed silently.
struct NoAnswer {};

// What the HUD sends for one request: nothing, a JSON reply still to be
// framed, or complete response bytes (the page, the preflight, the plain 404
// or 403).
using Answer = std::variant<NoAnswer, JsonReply, std::string>;

// Everything between the bytes received and the bytes to send; no I/O.
// `buffer_full` says that `received` filled the receive buffer.
Answer answer_request(std::string_view received, bool buffer_full, const HudContext& context);

}  // namespace talvora::ui
