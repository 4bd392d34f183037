/*
 * Turns a JSON value into compact text by walking it recursively and appending to one output
 * string. Strings use the library's own escaping, integers are written digit by digit, and doubles
 * go through a formatter that takes the shortest digits and places the decimal point itself.
 */
#include "mcp/compact_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace talvora {
namespace {

void append_string(std::string& out, const std::string& text) {
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit integers take 20 characters, sign included. `to_chars` writes no
  // terminator, so the end pointer marks the length.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

// JSON has no infinity or NaN, so these become `null`.
std::string shortest_double_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Scientific form carries the shortest digits: "d[.ddd]e±xx".
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific)
          .ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  // The exponent text has a sign and at least two digits, such as `+02`, which `atoi` reads as 2.
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());

  const int length = static_cast<int>(digits.size());
  const int last_digit_exponent = exponent - (length - 1);
  const int point = exponent + 1;  // digits before the decimal point
  // The digits were made from the absolute value. `signbit` is used instead of a comparison
  // because negative zero does not compare below zero.
  std::string out = std::signbit(value) ? "-" : "";
  // A whole number: 150 has digits "15" and exponent 2, so one zero is added, then ".0", giving
  // "150.0". With `point` at most 16, 1e15 is still written out while 1e16 goes to the exponent
  // form.
  if (last_digit_exponent >= 0 && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(last_digit_exponent), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

void append_compact_json(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        // Recursion goes one call deeper for each nested container, so the value's depth decides
        // how much stack is used.
        append_compact_json(out, member);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_compact_json(out, element);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    // Unsigned values have a case of their own because those above the signed 64-bit maximum would
    // come out negative as signed.
    case nlohmann::json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      out += shortest_double_text(value.get<double>());
      return;
    // Covers null itself and the library's other types that have no JSON text, such as binary.
    default:
      out += "null";
      return;
  }
}

std::string compact_json_text(const nlohmann::json& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

}  // namespace talvora
