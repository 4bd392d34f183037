/*
 * Reads string and number tokens from the scanner's position, moving it past what was consumed,
 * and turns them into decoded text or numeric values when asked. A string is taken as runs of
 * plain bytes with escapes between them; a number is first matched against the grammar and only
 * then converted. Faults are recorded through the scanner's fail methods, mostly after the
 * offending byte has been consumed, so that the column points at it. A separate decoder repeats
 * the escape handling without checks, for strings accepted earlier.
 */
#include "mcp/json_scanner.h"

// The scanner's tokens: strings with their escapes, and numbers with their
// ranges.

#include <algorithm>
#include <charconv>
#include <limits>

#include "json_text/json_text.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit; callers must test for it or know that the digits were
// checked.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the code point into six-bit groups behind a lead byte that tells the length. U+00E9 gives
// 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). Surrogates are not refused here, so callers have to
// combine or reject them first.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Whether a number token that the double parser found out of range is too
// large (rather than too small, which reads as zero).
bool exceeds_double_range(std::string_view token) {
  // Only the sign of the final sum matters, because a token out of range lies hundreds of powers
  // of ten from 1. `1e400` gives 1 + 400 = 401, too large; `1e-400` gives 1 - 400 = -399, too
  // small.
  std::size_t i = token.empty() || token[0] != '-' ? 0 : 1;
  long long magnitude = 0;  // decimal position of the first non-zero digit
  bool seen_non_zero = false;
  for (; i < token.size() && is_digit(static_cast<unsigned char>(token[i])); ++i) {
    if (token[i] != '0') seen_non_zero = true;
    if (seen_non_zero) ++magnitude;
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && is_digit(static_cast<unsigned char>(token[i])); ++i) {
      if (seen_non_zero) continue;
      if (token[i] != '0') {
        seen_non_zero = true;
        ++magnitude;
      } else {
        --magnitude;
      }
    }
  }
  long long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // Further digits are dropped once the exponent reaches a thousand million, so it stays below
      // ten thousand million and cannot overflow, however many digits the token has.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

bool JsonScanner::string_text(std::string_view* text) {
  // Without escapes the text is its own bytes, already checked: no copy.
  const std::size_t start = pos_ + 1;
  const std::size_t plain = json_text::unescaped_run(text_.substr(start), false);
  // The view is used only when the plain run ends at the closing quote. Otherwise the position has
  // not moved, and `string` starts again from the opening quote, which also finds any fault.
  if (start + plain < text_.size() && text_[start + plain] == '"') {
    pos_ = start + plain + 1;
    *text = text_.substr(start, plain);
    return true;
  }
  // Clearing the shared buffer ends the life of a view returned by an earlier call that had
  // escapes.
  decoded_.clear();
  if (!string(Check::Content, &decoded_)) return false;
  *text = decoded_;
  return true;
}

// Each round appends one plain run and then consumes the byte that ended it: the closing quote, a
// backslash, or a byte not allowed in a string. After a failure `out` may hold the part decoded so
// far.
bool JsonScanner::string(Check check, std::string* out) {
  ++pos_;
  for (;;) {
    const std::size_t start = pos_;
    pos_ += json_text::unescaped_run(text_.substr(pos_), false);
    if (out != nullptr) out->append(text_.data() + start, pos_ - start);
    if (at_end()) return fail_consumed("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '"') return true;
    if (c != '\\') {
      return fail_consumed("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (at_end()) return fail_consumed("EOF while parsing a string");
    char unescaped;
    switch (text_[pos_++]) {
      case '"':
        unescaped = '"';
        break;
      case '\\':
        unescaped = '\\';
        break;
      case '/':
        unescaped = '/';
        break;
      case 'b':
        unescaped = '\b';
        break;
      case 'f':
        unescaped = '\f';
        break;
      case 'n':
        unescaped = '\n';
        break;
      case 'r':
        unescaped = '\r';
        break;
      case 't':
        unescaped = '\t';
        break;
      case 'u':
        if (!unicode_escape(check, out)) return false;
        // The code point has already been appended by `unicode_escape`, so the single-character
        // append below must be skipped.
        continue;
      default:
        return fail_consumed("invalid escape");
    }
    if (out != nullptr) *out += unescaped;
  }
}

bool JsonScanner::unicode_escape(Check check, std::string* out) {
  std::uint32_t unit = 0;
  if (!hex4(&unit)) return false;
  // For grammar four hex digits are enough, so a lone surrogate passes. Nothing is appended on
  // this path: a caller that wants the text has to ask for Content.
  if (check == Check::Grammar) return true;
  if (unit >= 0xDC00 && unit <= 0xDFFF)
    return fail_consumed("lone leading surrogate in hex escape");
  if (unit < 0xD800 || unit > 0xDBFF) {
    if (out != nullptr) append_utf8(*out, unit);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (at_end()) return fail_consumed("EOF while parsing a string");
    if (text_[pos_++] != expected) return fail_consumed("unexpected end of hex escape");
  }
  std::uint32_t low = 0;
  if (!hex4(&low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) return fail_consumed("lone leading surrogate in hex escape");
  if (out != nullptr) append_utf8(*out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

bool JsonScanner::hex4(std::uint32_t* out) {
  // The position never passes the end of the text here, so the subtraction cannot wrap. Moving to
  // the end makes the fault's column the last byte.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_consumed("EOF while parsing a string");
  }
  std::uint32_t unit = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(static_cast<unsigned char>(text_[pos_++]));
    // A bad digit does not stop the loop: all four bytes are consumed first, so the column is that
    // of the fourth, whichever one was wrong.
    if (digit < 0) valid = false;
    unit = unit * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
  }
  if (!valid) return fail_consumed("invalid escape");
  *out = unit;
  return true;
}

// Reads ahead without bounds or digit checks, which holds only because `raw` passed the Content
// check: no escape is cut short and every high surrogate has its partner. The view of a decoded
// escape points into a buffer that the next escape overwrites, so `piece` must use it during the
// call.
void JsonScanner::decode_checked_string(std::string_view raw,
                                        const std::function<void(std::string_view)>& piece) {
  const auto unit_at = [&](std::size_t at) {
    std::uint32_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      unit = unit * 16 + static_cast<std::uint32_t>(hex_value(static_cast<unsigned char>(raw[i])));
    }
    return unit;
  };
  std::string escaped;
  for (std::size_t i = 0; i < raw.size();) {
    // When no backslash is left, `find` gives npos; capping it at the size turns the rest into one
    // last run.
    const std::size_t escape = std::min(raw.find('\\', i), raw.size());
    if (escape > i) piece(raw.substr(i, escape - i));
    if (escape == raw.size()) return;
    escaped.clear();
    const char letter = raw[escape + 1];
    i = escape + 2;
    switch (letter) {
      case 'b':
        escaped = '\b';
        break;
      case 'f':
        escaped = '\f';
        break;
      case 'n':
        escaped = '\n';
        break;
      case 'r':
        escaped = '\r';
        break;
      case 't':
        escaped = '\t';
        break;
      case 'u': {
        std::uint32_t unit = unit_at(i);
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {  // the pair's second half follows: checked
          unit = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
          i += 6;
        }
        append_utf8(escaped, unit);
        break;
      }
      default:
        escaped = letter;  // quote, backslash or slash
    }
    piece(escaped);
  }
}

bool JsonScanner::number(Check check, json* out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (at_end()) return fail_consumed("EOF while parsing a value");
  const unsigned char first = static_cast<unsigned char>(text_[pos_++]);
  if (first == '0') {
    // A leading zero must stand alone: `01` fails at column 2, on the digit that follows.
    if (!at_end() && is_digit(peek())) return fail_here("invalid number");
  } else if (is_digit(first)) {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    return fail_consumed("invalid number");
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    ++pos_;
    if (at_end()) return fail_here("EOF while parsing a value");
    if (!is_digit(peek())) return fail_here("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end()) return fail_consumed("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) {
      return fail_consumed("invalid number");
    }
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (check == Check::Grammar) return true;

  const std::string_view token = text_.substr(start, pos_ - start);
  if (integral) {
    // The sign is left off so that the digits fit an unsigned 64-bit magnitude, which covers both
    // the signed and the unsigned range.
    const std::string_view digits = token.substr(negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // 2^63 is the magnitude of the smallest signed 64-bit integer. It has a branch of its own
    // below, because its positive counterpart does not fit the signed type and so cannot be
    // negated there.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (parsed.ec == std::errc() && (!negative || magnitude <= kMinMagnitude)) {
      if (out == nullptr) return true;
      if (!negative) {
        *out = magnitude;
      } else if (magnitude < kMinMagnitude) {
        *out = -static_cast<std::int64_t>(magnitude);
      } else {
        *out = std::numeric_limits<std::int64_t>::min();
      }
      return true;
    }
  }
  // Integers too wide for 64 bits arrive here as well and become doubles: 18446744073709551616,
  // one above the unsigned maximum, is stored as about 1.8446744073709552e19.
  double value = 0;
  const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    if (exceeds_double_range(token)) return fail_consumed("number out of range");
    // `from_chars` leaves the value unset when the result is out of range, so a number too small
    // is made zero here, keeping its sign.
    value = negative ? -0.0 : 0.0;
  }
  if (out != nullptr) *out = value;
  return true;
}

}  // namespace talvora::mcp
