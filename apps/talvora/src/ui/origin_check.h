#pragma once

#include <string_view>

namespace talvora::ui {

// Whether a request may be answered, judged on its Host and Origin headers:
// only pages served from the loopback names may read the HUD, so that neither
// another site nor a name that resolves to this machine (DNS rebinding) can.
enum class OriginVerdict { Allowed, Refused };

// Judges the header lines in `received`, all of the request that has
// arrived. A Host header must name 127.0.0.1, localhost or [::1], and an
// Origin header must be "http://" and one of those, each with any port or
// none, in any case; a request without either header (a client that is no
// browser) is allowed. `buffer_full` says that `received` filled the receive
// buffer: if the head has not ended within it, the headers that count may lie
// beyond, and the request is refused.
OriginVerdict check_origin(std::string_view received, bool buffer_full);

}  // namespace talvora::ui
