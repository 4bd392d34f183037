#pragma once

#include <string_view>

namespace talvora::ui {

// Whether a request may be answered, judged on its Host and Origin headers:
// only pages served from the loopback names may read the HUD, so that neither
// another site nor a name that resolves to this machine (DNS rebinding) can.
enum class OriginVerdict { Allowed, Refused };

// Judges the headers in `received`, all of the request that has arrived. A
// Host must be 127.0.0.1, localhost or [::1] and an Origin "http://" and one
// of those, with any port but 0, in any case; either may be missing. A head that
// has not ended within a full buffer (`buffer_full`) is refused.
OriginVerdict check_origin(std::string_view received, bool buffer_full);

}  // namespace talvora::ui
