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

// True when `bytes` may go to a terminal as they are: well-formed UTF-8
// without a control character.
bool is_plain_for_terminal(std::string_view bytes);

// `bytes` as they are when plain for a terminal, else escaped_for_terminal:
// ordinary text reads unchanged, anything else cannot reach the terminal raw.
std::string shown_for_terminal(std::string_view bytes);

}  // namespace talvora::text
