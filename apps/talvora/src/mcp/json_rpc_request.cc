#include "mcp/json_rpc_request.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "json_text/json_text.h"
#include "mcp/tool_arguments.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

// The opening bracket or brace that would make this many nested levels is
// refused, so a hostile line cannot make the decoded value too deep to print.
constexpr int kNestingLimit = 128;

constexpr std::string_view kFieldNames[] = {"jsonrpc", "id", "method", "params"};
enum Field { kJsonrpc = 0, kId = 1, kMethod = 2, kParams = 3, kOther = -1 };

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// A string found where a text was expected, quoted for the error description
// with its control characters made visible.
std::string quoted_for_description(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto hex_escape = [&out](unsigned code) {
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string digits;
      do {
        digits.insert(digits.begin(), kDigits[code % 16]);
        code /= 16;
      } while (code != 0);
      out += "\\u{" + digits + "}";
    };
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          hex_escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
          hex_escape(static_cast<unsigned char>(text[i + 1]));  // C1 control
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Whether a number token that the double parser found out of range is too
// large (rather than too small, which reads as zero).
bool exceeds_double_range(std::string_view token) {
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
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// A member name as append_json_string wrote it, one byte at a time; -1 at its
// closing quote.
int next_written_name_byte(const char*& p) {
  if (*p == '"') return -1;
  if (*p != '\\') return static_cast<unsigned char>(*p++);
  const char escaped = p[1];
  p += 2;
  switch (escaped) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u': {
      const int code = hex_value(static_cast<unsigned char>(p[2])) * 16 +
                       hex_value(static_cast<unsigned char>(p[3]));  // always \u00xx
      p += 4;
      return code;
    }
    default:
      return static_cast<unsigned char>(escaped);  // quote or backslash
  }
}

// Byte order of the names of two members written at `a` and `b`, the order of
// a generic object's keys.
bool written_name_less(const char* a, const char* b) {
  ++a;
  ++b;
  for (;;) {
    const int x = next_written_name_byte(a);
    const int y = next_written_name_byte(b);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

bool written_names_equal(const char* a, const char* b) {
  return !written_name_less(a, b) && !written_name_less(b, a);
}

class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}

  Result<JsonRpcRequest> decode() {
    JsonRpcRequest request;
    if (!decode_request(request)) return Error{std::move(failure_)};
    if (request.method == "tools/call" && !params_.empty()) {
      request.params = Decoder(params_).read_tool_call_params();
    }
    return request;
  }

 private:
  // How a value is read. Members that nothing reads are checked for grammar
  // only; the others also for what building them would refuse (numbers out of
  // range, lone surrogates), whether or not they are then built.
  enum class Mode {
    Skip,   // grammar only
    Check,  // grammar and content, nothing kept
    Echo,   // as check, and written as compact text with sorted keys
  };

  struct Frame {
    bool is_array = false;
    // Echoed values only.
    std::size_t start = 0;             // where the bracket or brace was written
    std::vector<std::size_t> members;  // where each member was written
    bool in_order = true;              // names strictly ascending so far
    std::string name;                  // the member being read
    std::string previous_name;
  };

  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
  unsigned char next() { return static_cast<unsigned char>(text_[pos_++]); }

  void skip_white_space() {
    while (!at_end()) {
      const unsigned char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool fail_at(std::size_t column, std::string reason) {
    failure_ = std::move(reason) + " at line 1 column " + std::to_string(column);
    return false;
  }
  // At the byte being looked at; at the end of the text, at its last byte.
  bool fail_here(std::string reason) {
    return fail_at(std::min(pos_ + 1, text_.size()), std::move(reason));
  }
  // At the last byte consumed.
  bool fail_consumed(std::string reason) { return fail_at(pos_, std::move(reason)); }

  bool decode_request(JsonRpcRequest& request) {
    skip_white_space();
    if (at_end()) return fail_here("EOF while parsing a value");
    bool decoded = false;
    if (peek() == '{') {
      decoded = decode_object(request);
    } else if (peek() == '[') {
      decoded = decode_array(request);
    } else {
      decoded = invalid_type("struct JsonRpcRequest");
    }
    if (!decoded) return false;
    skip_white_space();
    if (!at_end()) return fail_here("trailing characters");
    return true;
  }

  bool decode_object(JsonRpcRequest& request) {
    ++pos_;
    depth_ = 1;
    bool seen[4] = {};
    for (bool first = true;; first = false) {
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() == '}') break;
      if (!first) {
        if (peek() != ',') return fail_here("expected `,` or `}`");
        ++pos_;
        skip_white_space();
        if (at_end()) return fail_here("EOF while parsing a value");
        if (peek() == '}') return fail_here("trailing comma");
      }
      if (peek() != '"') return fail_here("key must be a string");
      std::string key;
      if (!parse_string(true, &key)) return false;
      int field = kOther;
      for (int i = 0; i < 4; ++i) {
        if (key == kFieldNames[i]) field = i;
      }
      if (field != kOther && seen[field]) return fail_consumed("duplicate field `" + key + "`");
      if (!expect_colon()) return false;
      if (!parse_field(field, request)) return false;
      if (field != kOther) seen[field] = true;
    }
    ++pos_;
    if (!seen[kJsonrpc]) return fail_consumed("missing field `jsonrpc`");
    if (!seen[kMethod]) return fail_consumed("missing field `method`");
    return true;
  }

  // The positional form: [jsonrpc, id, method, params].
  bool decode_array(JsonRpcRequest& request) {
    ++pos_;
    depth_ = 1;
    for (int index = 0; index < 4; ++index) {
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        return fail_consumed("invalid length " + std::to_string(index) +
                             ", expected struct JsonRpcRequest with 4 elements");
      }
      if (index > 0) {
        if (peek() != ',') return fail_here("expected `,` or `]`");
        ++pos_;
        skip_white_space();
        if (at_end()) return fail_here("EOF while parsing a value");
        if (peek() == ']') return fail_here("trailing comma");
      }
      if (!parse_field(index, request)) return false;
    }
    skip_white_space();
    if (at_end()) return fail_here("EOF while parsing a list");
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    if (peek() == ',') {
      ++pos_;
      skip_white_space();
      if (!at_end() && peek() == ']') return fail_here("trailing comma");
    }
    return fail_here("trailing characters");
  }

  bool parse_field(int field, JsonRpcRequest& request) {
    switch (field) {
      case kJsonrpc:
        return parse_text_field(&request.jsonrpc);
      case kMethod:
        return parse_text_field(&request.method);
      case kId: {
        std::string id;
        if (!parse_value(Mode::Echo, &id)) return false;
        request.id = std::move(id);
        return true;
      }
      case kParams: {
        // Kept as a span of the line until the method is known.
        skip_white_space();
        const std::size_t start = pos_;
        if (!parse_value(Mode::Check, nullptr)) return false;
        params_ = text_.substr(start, pos_ - start);
        return true;
      }
      default:
        return parse_value(Mode::Skip, nullptr);
    }
  }

  bool expect_colon() {
    skip_white_space();
    if (at_end()) return fail_here("EOF while parsing an object");
    if (peek() != ':') return fail_here("expected `:`");
    ++pos_;
    return true;
  }

  bool parse_text_field(std::string* out) {
    skip_white_space();
    if (at_end()) return fail_here("EOF while parsing a value");
    if (peek() == '"') return parse_string(true, out);
    return invalid_type("a string");
  }

  // Reads the value that does not have the expected type, to name it.
  bool invalid_type(std::string_view expected) {
    std::string found;
    const unsigned char c = peek();
    if (c == 'n' || c == 't' || c == 'f') {
      const std::string_view literal = c == 'n' ? "null" : c == 't' ? "true" : "false";
      if (!parse_literal(literal)) return false;
      found = c == 'n' ? "null" : "boolean `" + std::string(literal) + "`";
    } else if (c == '"') {
      std::string text;
      if (!parse_string(true, &text)) return false;
      found = "string " + quoted_for_description(text);
    } else if (c == '-' || is_digit(c)) {
      json number;
      if (!parse_number(true, &number)) return false;
      found = number.is_number_float()
                  ? "floating point `" + json_text::shortest_double_text(number.get<double>()) + "`"
                  : "integer `" + json_text::compact_json_text(number) + "`";
    } else if (c == '[') {
      found = "sequence";
    } else if (c == '{') {
      found = "map";
    } else {
      return fail_here("expected value");
    }
    return fail_consumed("invalid type: " + found + ", expected " + std::string(expected));
  }

  // One JSON value of any shape, read as `mode` says; an echoed one is
  // appended to `echo`. Iterative: nesting costs heap, not stack.
  bool parse_value(Mode mode, std::string* echo) {
    const bool strict = mode != Mode::Skip;
    if (mode != Mode::Echo) echo = nullptr;
    std::vector<Frame> stack;
    std::vector<Reordered> reordered;  // echo only
    for (;;) {
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing a value");
      const unsigned char c = peek();
      if (c == '[' || c == '{') {
        if (depth_ + 1 >= kNestingLimit) return fail_here("recursion limit exceeded");
        ++depth_;
        ++pos_;
        const bool is_array = c == '[';
        const char close = is_array ? ']' : '}';
        stack.emplace_back();
        stack.back().is_array = is_array;
        if (echo != nullptr) {
          stack.back().start = echo->size();
          *echo += static_cast<char>(c);
        }
        skip_white_space();
        if (at_end()) {
          return fail_here(is_array ? "EOF while parsing a list" : "EOF while parsing an object");
        }
        if (peek() == close) {
          ++pos_;
          --depth_;
          if (echo != nullptr) *echo += close;
          stack.pop_back();
        } else if (is_array) {
          continue;
        } else {
          if (peek() != '"') return fail_here("key must be a string");
          if (!parse_member_name(strict, echo, stack.back())) return false;
          continue;
        }
      } else if (!parse_scalar(strict, echo)) {
        return false;
      }

      // The value is complete; close every container that ends here, until
      // one wants another element.
      for (;;) {
        if (stack.empty()) {
          if (!reordered.empty()) {
            // Rearranged once, at the end: rearranging each object as it
            // closed would move the bytes of nested ones once per level.
            std::sort(reordered.begin(), reordered.end(),
                      [](const Reordered& a, const Reordered& b) { return a.start < b.start; });
            std::string sorted;
            sorted.reserve(echo->size());
            assemble(*echo, reordered, 0, echo->size(), sorted);
            *echo = std::move(sorted);
          }
          return true;
        }
        Frame& frame = stack.back();
        skip_white_space();
        const char close = frame.is_array ? ']' : '}';
        if (at_end()) {
          return fail_here(frame.is_array ? "EOF while parsing a list"
                                          : "EOF while parsing an object");
        }
        if (peek() == close) {
          ++pos_;
          --depth_;
          if (echo != nullptr) {
            if (!frame.in_order) reordered.push_back(order_members(*echo, frame));
            *echo += close;
          }
          stack.pop_back();
          continue;
        }
        if (peek() != ',') {
          return fail_here(frame.is_array ? "expected `,` or `]`" : "expected `,` or `}`");
        }
        ++pos_;
        skip_white_space();
        if (at_end()) return fail_here("EOF while parsing a value");
        if (peek() == close) return fail_here("trailing comma");
        if (frame.is_array) {
          if (echo != nullptr) *echo += ',';
        } else {
          if (peek() != '"') return fail_here("key must be a string");
          if (!parse_member_name(strict, echo, frame)) return false;
        }
        break;
      }
    }
  }

  // A member's name and colon; an echoed one is written with its name, and
  // remembered for sorting.
  bool parse_member_name(bool strict, std::string* echo, Frame& frame) {
    if (echo == nullptr) return parse_string(strict, nullptr) && expect_colon();
    frame.name.clear();
    if (!parse_string(true, &frame.name)) return false;
    if (!frame.members.empty()) {
      *echo += ',';
      if (!(frame.previous_name < frame.name)) frame.in_order = false;
    }
    frame.members.push_back(echo->size());
    json_text::append_json_string(*echo, frame.name);
    *echo += ':';
    std::swap(frame.name, frame.previous_name);
    return expect_colon();
  }

  // An echoed object whose members came out of order: where it was written
  // and the members to write in its place, in the order of a generic object.
  struct Reordered {
    std::size_t start;                                         // its brace
    std::size_t end;                                           // after its closing brace
    std::vector<std::pair<std::size_t, std::size_t>> members;  // begin, end
  };

  // The order of a generic object's members: by name, the last of equal names
  // winning. Members that came in order, as nearly all do, are never looked
  // at again.
  static Reordered order_members(const std::string& echo, const Frame& frame) {
    const std::size_t count = frame.members.size();
    const auto name_at = [&](std::size_t i) { return echo.data() + frame.members[i]; };
    const auto end_of = [&](std::size_t i) {
      return i + 1 < count ? frame.members[i + 1] - 1 : echo.size();  // before the comma
    };
    // Sorted in place, equal names in arrival order: no buffer beside it.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (written_name_less(name_at(a), name_at(b))) return true;
      return !written_name_less(name_at(b), name_at(a)) && a < b;
    });
    Reordered reordered{frame.start, echo.size() + 1, {}};
    for (std::size_t k = 0; k < count; ++k) {
      // A later member of the same name replaces the earlier ones.
      if (k + 1 < count && written_names_equal(name_at(order[k]), name_at(order[k + 1]))) continue;
      reordered.members.emplace_back(frame.members[order[k]], end_of(order[k]));
    }
    return reordered;
  }

  // Writes echo[from, to) with the reordered objects in it rearranged, each
  // byte once. Recurses once per reordered object around a member, so at most
  // as deep as the nesting limit.
  static void assemble(const std::string& echo, const std::vector<Reordered>& reordered,
                       std::size_t from, std::size_t to, std::string& out) {
    const auto after = [&](std::size_t at) {
      return std::lower_bound(
          reordered.begin(), reordered.end(), at,
          [](const Reordered& object, std::size_t position) { return object.start < position; });
    };
    for (auto object = after(from); object != reordered.end() && object->start < to;
         object = after(from)) {
      out.append(echo, from, object->start - from);
      out += '{';
      for (std::size_t i = 0; i < object->members.size(); ++i) {
        if (i > 0) out += ',';
        assemble(echo, reordered, object->members[i].first, object->members[i].second, out);
      }
      out += '}';
      from = object->end;
    }
    out.append(echo, from, to - from);
  }

  bool parse_scalar(bool strict, std::string* echo) {
    const unsigned char c = peek();
    if (c == '"') {
      if (echo == nullptr) return parse_string(strict, nullptr);
      // Without escapes the text is its own bytes, already checked: echo
      // them without a decoded copy.
      const std::size_t start = pos_ + 1;
      const std::size_t plain = json_text::unescaped_run(text_.substr(start), false);
      if (start + plain < text_.size() && text_[start + plain] == '"') {
        pos_ = start + plain + 1;
        json_text::append_json_string(*echo, text_.substr(start, plain));
        return true;
      }
      std::string text;
      if (!parse_string(true, &text)) return false;
      json_text::append_json_string(*echo, text);
      return true;
    }
    if (c == '-' || is_digit(c)) {
      if (echo == nullptr) return parse_number(strict, nullptr);
      json number;
      if (!parse_number(true, &number)) return false;
      json_text::append_compact_json(*echo, number);
      return true;
    }
    const std::string_view literal = c == 't'   ? "true"
                                     : c == 'f' ? "false"
                                     : c == 'n' ? "null"
                                                : std::string_view();
    if (literal.empty()) return fail_here("expected value");
    if (!parse_literal(literal)) return false;
    if (echo != nullptr) *echo += literal;
    return true;
  }

  bool parse_literal(std::string_view literal) {
    ++pos_;
    for (std::size_t i = 1; i < literal.size(); ++i) {
      if (at_end()) return fail_consumed("EOF while parsing a value");
      if (next() != static_cast<unsigned char>(literal[i])) return fail_consumed("expected ident");
    }
    return true;
  }

  // From the opening quote; the text is appended to `out` unless it is null.
  // Escapes are always checked; surrogate pairs only when `strict`.
  bool parse_string(bool strict, std::string* out) {
    ++pos_;
    for (;;) {
      const std::size_t start = pos_;
      pos_ += json_text::unescaped_run(text_.substr(pos_), false);
      if (out != nullptr) out->append(text_.data() + start, pos_ - start);
      if (at_end()) return fail_consumed("EOF while parsing a string");
      const unsigned char c = next();
      if (c == '"') return true;
      if (c != '\\') {
        return fail_consumed("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (at_end()) return fail_consumed("EOF while parsing a string");
      char unescaped;
      switch (next()) {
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
          if (!parse_unicode_escape(strict, out)) return false;
          continue;
        default:
          return fail_consumed("invalid escape");
      }
      if (out != nullptr) *out += unescaped;
    }
  }

  // After "\u".
  bool parse_unicode_escape(bool strict, std::string* out) {
    std::uint32_t unit = 0;
    if (!parse_hex4(&unit)) return false;
    if (!strict) return true;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail_consumed("lone leading surrogate in hex escape");
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
      if (out != nullptr) append_utf8(*out, unit);
      return true;
    }
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return fail_consumed("EOF while parsing a string");
      if (next() != expected) return fail_consumed("unexpected end of hex escape");
    }
    std::uint32_t low = 0;
    if (!parse_hex4(&low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail_consumed("lone leading surrogate in hex escape");
    if (out != nullptr) append_utf8(*out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  bool parse_hex4(std::uint32_t* out) {
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return fail_consumed("EOF while parsing a string");
    }
    std::uint32_t unit = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(next());
      if (digit < 0) valid = false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    if (!valid) return fail_consumed("invalid escape");
    *out = unit;
    return true;
  }

  // The value is stored in `out` unless it is null; its range is checked
  // only when `strict`.
  bool parse_number(bool strict, json* out) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail_consumed("EOF while parsing a value");
    const unsigned char first = next();
    if (first == '0') {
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
      if (!is_digit(next())) return fail_consumed("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!strict) return true;

    const std::string_view token = text_.substr(start, pos_ - start);
    if (integral) {
      const std::string_view digits = token.substr(negative ? 1 : 0);
      std::uint64_t magnitude = 0;
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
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
    double value = 0;
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
      if (exceeds_double_range(token)) return fail_consumed("number out of range");
      value = negative ? -0.0 : 0.0;
    }
    if (out != nullptr) *out = value;
    return true;
  }

  // Over the params of a tool call, checked already: its "name" when that is
  // a text and the arguments that tools read, the last of equal names
  // winning. A value of any other kind is kept as null, which reads as absent.
  json read_tool_call_params() {
    json params;  // null: a value that is no object has neither
    skip_white_space();
    if (peek() != '{') return params;
    params = json::object();
    read_members([&](const std::string& name) {
      if (name == "name") {
        params["name"] = peek() == '"' ? read_kept_scalar() : skip_to_null();
      } else if (name == "arguments") {
        params["arguments"] = peek() == '{' ? read_tool_arguments() : skip_to_null();
      } else {
        parse_value(Mode::Skip, nullptr);
      }
    });
    return params;
  }

  json read_tool_arguments() {
    json arguments = json::object();
    read_members([&](const std::string& name) {
      const auto& names = kToolArgumentNames;
      if (std::find(std::begin(names), std::end(names), name) == std::end(names)) {
        parse_value(Mode::Skip, nullptr);
      } else {
        arguments[name] = read_kept_scalar();
      }
    });
    return arguments;
  }

  // Calls `member` with each member's name of the checked object at pos_,
  // with pos_ at the member's value, which `member` reads.
  template <typename Member>
  void read_members(Member&& member) {
    ++pos_;
    skip_white_space();
    if (peek() == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      skip_white_space();
      std::string name;
      parse_string(true, &name);
      expect_colon();
      skip_white_space();
      member(name);
      skip_white_space();
      if (next() == '}') return;
    }
  }

  // A checked scalar as a generic value; a container as null.
  json read_kept_scalar() {
    if (peek() == '[' || peek() == '{') return skip_to_null();
    json value;
    if (peek() == '"') {
      std::string text;
      parse_string(true, &text);
      value = std::move(text);
    } else if (peek() == '-' || is_digit(peek())) {
      parse_number(true, &value);
    } else {
      value = peek() == 't' ? json(true) : peek() == 'f' ? json(false) : json(nullptr);
      const std::string_view literal = peek() == 't' ? "true" : peek() == 'f' ? "false" : "null";
      parse_literal(literal);
    }
    return value;
  }

  json skip_to_null() {
    parse_value(Mode::Skip, nullptr);
    return nullptr;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string_view params_;  // the checked text of "params", empty when absent
  std::string failure_;
};

}  // namespace

Result<JsonRpcRequest> decode_json_rpc_request(std::string_view line) {
  return Decoder(line).decode();
}

}  // namespace talvora::mcp
