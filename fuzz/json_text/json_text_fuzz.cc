// The hand-written JSON writers. Every input is used three ways: its bytes
// as a string to escape (the bytes must be nlohmann's), its first eight bytes
// as a double (the shortest text that reads back to the very same double),
// and, when it parses, as a JSON value that every writer must give back
// unchanged.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "json_text/indented_json_writer.h"
#include "json_text/json_text.h"

namespace {

using nlohmann::json;
using talvora::fuzz::check;
using talvora::fuzz::printable;
namespace jt = talvora::json_text;

// The replace handler makes the library write U+FFFD for bytes that are not UTF-8. The default
// handler would throw on them, and fuzz input holds such bytes often.
std::string library_string(std::string_view bytes) {
  return json(std::string(bytes)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Finds the unescaped run by a plain byte loop for both settings of ascii_only, then compares the
// escaped text with the library's, and last the twice escaped text with the once escaped one.
void check_string(std::string_view bytes) {
  for (const bool ascii_only : {true, false}) {
    std::size_t plain = 0;
    while (plain < bytes.size()) {
      // Without the cast, a signed char from 0x80 up would be negative and count as a control
      // character. For the two bytes of "é" the run is 0 when ascii_only is set and 2 when it is
      // not.
      const auto c = static_cast<unsigned char>(bytes[plain]);
      if (c < 0x20 || c == '"' || c == '\\' || (ascii_only && c >= 0x80)) break;
      ++plain;
    }
    check(jt::unescaped_run(bytes, ascii_only) == plain,
          "the unescaped run ends at the first byte to escape");
  }

  std::string once;
  jt::append_json_string(once, bytes);
  const std::string expected = library_string(bytes);
  check(once == expected, "a string escaped as the library does",
        [&] { return "wrote:    " + printable(once) + "\nexpected: " + printable(expected); });
  // The outer quotes are added here by hand, so one parse strips one level of escaping and must
  // leave `once`, its own quotes included.
  std::string twice = "\"";
  jt::append_json_string(twice, bytes, jt::Escaping::Twice);
  twice += '"';
  const json inner = json::parse(twice, nullptr, false);
  check(inner.is_string() && inner.get_ref<const std::string&>() == once,
        "a string escaped twice reads back as the string escaped once",
        [&] { return printable(twice); });
}

// Counts digits without leading and trailing zeros, ignoring the point and the exponent: "1200.0"
// gives 2, "1.5e-07" gives 2, and zero gives 1.
std::size_t significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  const std::size_t last = digits.find_last_not_of('0');
  return last - first + 1;
}

void check_double(double value) {
  // JSON has no form for NaN or the infinities.
  if (!std::isfinite(value)) return;
  const std::string text = jt::shortest_double_text(value);
  const auto show = [&] { return printable(text); };
  const double back = std::strtod(text.c_str(), nullptr);
  // Comparing bytes tells -0.0 from 0.0, which == takes as equal.
  check(std::memcmp(&back, &value, sizeof value) == 0, "a double reads back exactly", show);
  const json parsed = json::parse(text, nullptr, false);
  // The text needs a point or an exponent, because the library reads a bare "1" as an integer.
  check(parsed.is_number_float() && std::signbit(parsed.get<double>()) == std::signbit(value) &&
            parsed.get<double>() == value,
        "a double is a JSON float the library reads back", show);

  // Zero is below 1e-5 yet belongs to fixed notation, so it is named apart. The lower bound is
  // included and the upper is not: 1e16 itself takes an exponent.
  const double magnitude = std::fabs(value);
  const bool fixed = magnitude < 1e16 && (magnitude >= 1e-5 || magnitude == 0);
  check((text.find('e') == std::string::npos) == fixed, "fixed notation from 1e-5 to 1e16", show);
  if (fixed) check(text.find('.') != std::string::npos, "fixed notation has a point", show);

  // Shortest: one significant digit fewer does not read back.
  const std::size_t digits = significant_digits(text);
  // %e prints one digit before the point, so a precision of digits - 2 gives digits - 1 in all.
  // For 1.5 the precision is 0, and "2e+00" reads back as 2. A single digit has none to lose.
  if (digits > 1) {
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits) - 2, value);
    check(std::strtod(shorter, nullptr) != value, "the shortest digits", show);
  }
}

bool holds_float(const json& value) {
  if (value.is_number_float()) return true;
  if (value.is_structured()) {
    for (const json& item : value) {
      if (holds_float(item)) return true;
    }
  }
  return false;
}

// The value through the writer's pieces, as the tools write their records.
void write_by_pieces(jt::IndentedJsonWriter& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      out.begin_object();
      for (const auto& [key, item] : value.items()) {
        out.key(key);
        write_by_pieces(out, item);
      }
      out.end_object();
      return;
    case json::value_t::array:
      out.begin_array();
      for (const json& item : value) write_by_pieces(out, item);
      out.end_array();
      return;
    case json::value_t::string:
      out.value(std::string_view(value.get_ref<const std::string&>()));
      return;
    // The library's parser stores negative integers as signed and the others as unsigned, which
    // may exceed the int64 range, so each kind is read with its own type.
    case json::value_t::number_integer:
      out.value(value.get<std::int64_t>());
      return;
    case json::value_t::number_unsigned:
      out.value(value.get<std::uint64_t>());
      return;
    case json::value_t::null:
      out.null();
      return;
    // From parsed text, booleans and floats end up here.
    default:
      out.json_value(value);
      return;
  }
}

void check_value(const json& value) {
  const std::string compact = jt::compact_json_text(value);
  const std::string indented = jt::indented_json_text(value);
  // With exceptions off, text that does not parse gives a discarded value, which differs from
  // `value` and so fails the check.
  check(json::parse(compact, nullptr, false) == value, "compact text reads back to the value",
        [&] { return printable(compact); });
  check(json::parse(indented, nullptr, false) == value, "indented text reads back to the value",
        [&] { return printable(indented); });
  if (!holds_float(value)) {
    // Doubles are written shorter than the library's; all else is the same.
    check(compact == value.dump(), "compact text as the library writes it",
          [&] { return printable(compact) + "\n" + printable(value.dump()); });
    check(indented == value.dump(2), "indented text as the library writes it",
          [&] { return printable(indented) + "\n" + printable(value.dump(2)); });
  }

  // Floats need no exception here, since both texts come from the writers under test.
  jt::IndentedJsonWriter pieces;
  write_by_pieces(pieces, value);
  check(pieces.take() == indented, "written piece by piece as in one go");

  jt::IndentedJsonWriter twice(jt::Escaping::Twice);
  twice.json_value(value);
  const json inner = json::parse("\"" + twice.take() + "\"", nullptr, false);
  check(inner.is_string() && inner.get_ref<const std::string&>() == indented,
        "escaped twice, the text is the indented text inside a string");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_string(bytes);
  if (size >= sizeof(double)) {
    double value;
    // The input may not be aligned for a double, so its bytes are copied instead of read through a
    // cast pointer.
    std::memcpy(&value, data, sizeof value);
    check_double(value);
  }
  const json value = json::parse(bytes, nullptr, false);
  if (!value.is_discarded()) check_value(value);
  return 0;
}
