#pragma once

// Compact JSON text of the generic values that go on the MCP wire. Unlike
// nlohmann's own dump, a double always comes out in its shortest form that
// reads back to the same value (1.50 as 1.5), since ids are echoed verbatim.

#include <string>

#include <nlohmann/json.hpp>

namespace talvora {

// Shortest round-trip digits, written in fixed notation for magnitudes from
// 1e-5 up to 1e16 ("1.5", "2.0", "0.00001") and in exponent notation beyond
// ("1e16", "1.5e-7"); "-0.0" for negative zero.
std::string shortest_double_text(double value);

// Compact text (no spaces, no line breaks); objects keep their sorted member
// order; invalid UTF-8 in strings is replaced by U+FFFD.
std::string compact_json_text(const nlohmann::json& value);
void append_compact_json(std::string& out, const nlohmann::json& value);

}  // namespace talvora
