#pragma once

// JSON text written by hand, for the replies where building generic values
// would cost more than the rest of the work. Unlike nlohmann's own dump, a
// double always comes out in its shortest form that reads back to the same
// value (1.50 as 1.5), since ids are echoed verbatim; and strings, which make
// up nearly all of every reply, are escaped through tables rather than
// decoded byte by byte. Otherwise the bytes are nlohmann's.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace talvora::json_text {

// Shortest round-trip digits, written in fixed notation for magnitudes from
// 1e-5 up to 1e16 ("1.5", "2.0", "0.00001") and in exponent notation beyond
// ("1e16", "1.5e-7"); "-0.0" for negative zero.
std::string shortest_double_text(double value);

void append_integer(std::string& out, std::uint64_t value);
void append_integer(std::string& out, std::int64_t value);

// How often a text is escaped: once for a JSON string, twice for a JSON
// string that is itself written inside a JSON string (the JSON texts of the
// tools travel inside the replies).
enum class Escaping { Once, Twice };

// A JSON string: quote and backslash escaped, \b \f \n \r \t, other control
// characters as \u00xx, everything else as is; invalid UTF-8 is replaced by
// U+FFFD. Escaped twice, the quotes come out as \" and a line feed as \\n.
void append_json_string(std::string& out, std::string_view text,
                        Escaping escaping = Escaping::Once);

// What append_json_string writes between the quotes of valid UTF-8, and its
// length: for a long text written in pieces, sized before it is written.
std::size_t escaped_json_size(std::string_view valid_utf8);
void append_escaped_json(std::string& out, std::string_view valid_utf8);

// The length of the run at the start of `text` that a JSON string holds as
// is: no quote, no backslash, no control character, and with `ascii_only`
// nothing above 0x7F either. Looks at eight bytes at a time.
std::size_t unescaped_run(std::string_view text, bool ascii_only);

// No spaces, no line breaks; objects keep their sorted member order.
std::string compact_json_text(const nlohmann::json& value);
void append_compact_json(std::string& out, const nlohmann::json& value);

}  // namespace talvora::json_text
