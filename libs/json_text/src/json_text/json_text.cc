/*
 * Turns strings, numbers and whole nlohmann values into JSON text, appended to a string of the
 * caller. Strings are first scanned for a plain ASCII start, which is copied as it stands; the
 * rest is checked as UTF-8 and escaped through tables built at compile time, one for each
 * escaping. Compact output walks containers recursively and hands each scalar to append_leaf,
 * which uses the same string and number functions.
 */
#include "json_text/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "text/utf8.h"

namespace talvora::json_text {
namespace {

// What each byte becomes inside a JSON string, padded to eight bytes so that
// the copy is one unconditional store.
struct Escape {
  char bytes[8];
  std::size_t size;
};
using EscapeTable = std::array<Escape, 256>;

constexpr EscapeTable kEscapedOnce = [] {
  EscapeTable table{};
  constexpr char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 256; ++c) {
    Escape& e = table[static_cast<std::size_t>(c)];
    if (c >= 0x20) {
      e = {{static_cast<char>(c)}, 1};
    } else {
      e = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
    }
  }
  const std::pair<char, char> short_forms[] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                               {'\n', 'n'}, {'\r', 'r'},  {'\t', 't'}};
  for (const auto& [c, letter] : short_forms) {
    table[static_cast<unsigned char>(c)] = {{'\\', letter}, 2};
  }
  return table;
}();

// Each byte's single escape, escaped again: a quote becomes \\\", a line feed
// \\n.
constexpr EscapeTable kEscapedTwice = [] {
  // Sizes start at zero, so size can serve as the write position below.
  EscapeTable table{};
  for (std::size_t c = 0; c < 256; ++c) {
    Escape& twice = table[c];
    for (std::size_t i = 0; i < kEscapedOnce[c].size; ++i) {
      const Escape& again = kEscapedOnce[static_cast<unsigned char>(kEscapedOnce[c].bytes[i])];
      for (std::size_t j = 0; j < again.size; ++j) twice.bytes[twice.size++] = again.bytes[j];
    }
  }
  return table;
}();

// Escapes valid UTF-8 with `table`.
void append_escaped(std::string& out, std::string_view text, const EscapeTable& table) {
  // Most texts are short: escape into a stack buffer in one pass.
  constexpr std::size_t kShort = 256;
  if (text.size() <= kShort) {
    // Each store writes eight bytes but p moves on by the escape's size alone, so the next store
    // covers the padding. Eight bytes of room for each input byte, 2048 in all, hold even the last
    // store.
    char buffer[kShort * sizeof Escape::bytes];
    char* p = buffer;
    for (const char byte : text) {
      const Escape& escape = table[static_cast<unsigned char>(byte)];
      std::memcpy(p, escape.bytes, sizeof escape.bytes);
      p += escape.size;
    }
    out.append(buffer, p);
    return;
  }
  // Longer ones are sized first, then filled in place.
  std::size_t escaped_size = 0;
  for (const char byte : text) escaped_size += table[static_cast<unsigned char>(byte)].size;
  // No escape is shorter than one byte, and the entries of size one are the byte itself, so equal
  // sizes mean that nothing needs escaping.
  if (escaped_size == text.size()) {
    out += text;
    return;
  }
  const std::size_t start = out.size();
  // The last store may write padding past the escaped text; the extra eight bytes take it, and the
  // final resize cuts them off.
  out.resize(start + escaped_size + sizeof Escape::bytes);
  char* p = out.data() + start;
  for (const char byte : text) {
    const Escape& escape = table[static_cast<unsigned char>(byte)];
    std::memcpy(p, escape.bytes, sizeof escape.bytes);
    p += escape.size;
  }
  out.resize(start + escaped_size);
}

template <typename Integer>
void append_digits(std::string& out, Integer value) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the conversion
  // cannot run out of room.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Scalars; false for containers, which the caller walks.
bool append_leaf(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return true;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case nlohmann::json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return true;
    case nlohmann::json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return true;
    case nlohmann::json::value_t::number_float:
      out += shortest_double_text(value.get<double>());
      return true;
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array:
      return false;
    // Null ends here, and so does a type without a JSON form, such as binary.
    default:
      out += "null";
      return true;
  }
}

}  // namespace

void append_integer(std::string& out, std::uint64_t value) { append_digits(out, value); }
void append_integer(std::string& out, std::int64_t value) { append_digits(out, value); }

// Takes the shortest digits that read back as the same double and places the decimal point itself.
// For 1500.0 the text is "1.5e+03": digits "15", exponent 3, last_digit_exponent 2 and point 4,
// which gives "1500.0". Infinities and NaN become null, as JSON has no number for them.
std::string shortest_double_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Scientific form carries the shortest digits: "d[.ddd]e±xx".
  char buffer[64];
  // The sign is left out here and put back from signbit below, so that negative zero comes out as
  // "-0.0".
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific)
          .ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  // The copy gives atoi the terminating NUL that the buffer lacks; a leading "+" and zeros, as in
  // "+03", are accepted.
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());

  const int length = static_cast<int>(digits.size());
  const int last_digit_exponent = exponent - (length - 1);
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = std::signbit(value) ? "-" : "";
  // Whole numbers keep a ".0", which marks them as floating point. 1e15 has point 16 and is
  // written out; 1e16 has point 17 and falls through to "1e16".
  if (last_digit_exponent >= 0 && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(last_digit_exponent), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and point 2.
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // For 0.00012 the digits are "12" and point is -3, so three zeros follow "0.". The smallest
    // exponent written this way is -5; 1.2e-6 keeps its exponent.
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

// Returns how many leading bytes can be copied unchanged. Eight bytes are tested at once, and the
// first group with a special byte is left to the loop below, which finds the exact place.
std::size_t unescaped_run(std::string_view text, bool ascii_only) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, sizeof v);
    // Multiplying by kOnes repeats a byte eight times, and the XOR turns a matching byte into
    // zero. A borrow can also mark the neighbour of a real match, but never makes special nonzero
    // without one, so only the test against zero is reliable.
    const std::uint64_t special = ((v - 0x20 * kOnes) & ~v & kHighs) |  // below 0x20
                                  has_zero(v ^ ('"' * kOnes)) | has_zero(v ^ ('\\' * kOnes)) |
                                  (ascii_only ? v & kHighs : 0);
    if (special != 0) break;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (ascii_only && c >= 0x80)) break;
  }
  return i;
}

void append_json_string(std::string& out, std::string_view text, Escaping escaping) {
  const bool twice = escaping == Escaping::Twice;
  const std::string_view quote = twice ? "\\\"" : "\"";
  const std::size_t plain = unescaped_run(text, true);
  const std::string_view rest = text.substr(plain);
  // The plain start is ASCII and cannot cut a UTF-8 sequence in two, so checking the rest is
  // enough.
  if (!rest.empty() && !text::is_valid_utf8(rest)) {
    // The library writes U+FFFD for invalid bytes and adds the quotes itself. Its output is
    // therefore already escaped once, and Twice needs just one more pass, which escapes those
    // quotes too.
    const std::string replaced =
        nlohmann::json(std::string(text))
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (twice) {
      append_escaped(out, replaced, kEscapedOnce);
    } else {
      out += replaced;
    }
    return;
  }
  // Room for the usual case, no escapes, up front: growing by the closing
  // quote would otherwise copy a long text once more.
  out.reserve(out.size() + text.size() + 2 * quote.size());
  out += quote;
  out.append(text.data(), plain);
  if (!rest.empty()) append_escaped(out, rest, twice ? kEscapedTwice : kEscapedOnce);
  out += quote;
}

// The number of bytes append_escaped_json adds for the same text, without surrounding quotes: a"b
// counts 4.
std::size_t escaped_json_size(std::string_view valid_utf8) {
  std::size_t size = 0;
  for (const char byte : valid_utf8) size += kEscapedOnce[static_cast<unsigned char>(byte)].size;
  return size;
}

// Neither checks the UTF-8 nor adds quotes; both are left to the caller.
void append_escaped_json(std::string& out, std::string_view valid_utf8) {
  append_escaped(out, valid_utf8, kEscapedOnce);
}

// Recurses once for each level of nesting, so very deep values use stack accordingly.
void append_compact_json(std::string& out, const nlohmann::json& value) {
  if (append_leaf(out, value)) return;
  const bool is_object = value.is_object();
  out += is_object ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ',';
    first = false;
    // Only object iterators have a key; the library throws when an array's is asked for one.
    if (is_object) {
      append_json_string(out, it.key());
      out += ':';
    }
    append_compact_json(out, *it);
  }
  out += is_object ? '}' : ']';
}

std::string compact_json_text(const nlohmann::json& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

}  // namespace talvora::json_text
