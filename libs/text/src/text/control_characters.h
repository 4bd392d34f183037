#pragma once

#include <string>
#include <string_view>

namespace talvora::text {

// True when `bytes` holds a C0 control (U+0000..U+001F), DEL, or a C1 control
// (U+0080..U+009F, as UTF-8 or as a lone byte): characters with which a text
// written to a terminal could move the cursor, hide or forge lines.
bool has_control_character(std::string_view bytes);

// `bytes` between double quotes with every control character, backslash,
// quote and byte that is not UTF-8 escaped (\n, \t, \r, \e, \xHH, \u0085),
// safe to write to a terminal.
std::string escaped_for_terminal(std::string_view bytes);

}  // namespace talvora::text
