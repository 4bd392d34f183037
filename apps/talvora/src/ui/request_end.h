#pragma once

#include <string_view>

namespace talvora::ui {

// Whether a client that has sent `received` (everything read from it so far)
// may still send more of the same request. False only when `received` ends
// with the blank line that closes a head announcing no body; anything else,
// a line cut short or a head with Content-Length or Transfer-Encoding, may
// be followed by more.
bool request_may_continue(std::string_view received);

}  // namespace talvora::ui
